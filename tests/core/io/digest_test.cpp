#include "core/io/digest.h"

#include <string>

#include <gtest/gtest.h>

namespace nupo {
namespace {

TEST(DigestTest, KnownAnswers) {
    EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(std::string("\0\xff", 2)).size(), 64U);
}

TEST(DigestTest, PiecesGiveTheSameAnswerAsTheWhole) {
    Sha1 pieces;
    pieces.update("a");
    pieces.update("bc");
    EXPECT_EQ(pieces.finishHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");

    Digest sha256(Digest::Algorithm::sha256);
    sha256.update("ab");
    sha256.update("");
    sha256.update("c");
    EXPECT_EQ(sha256.finishHex(), sha256Hex("abc"));
}

}  // namespace
}  // namespace nupo
