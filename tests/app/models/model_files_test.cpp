// The blocking steps on a model's files, with something other than a model where it belongs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "app/models/model_files.h"
#include "core/io/atomic_file.h"
#include "core/model/uuid.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;

// A named pipe where the model (or its download) belongs is refused at once: a step that waited
// for a writer would hold its worker, and the quit that waits for the workers, for ever.
TEST(ModelFilesTest, ANamedPipeInPlaceOfTheModelIsRefusedWithoutWaiting) {
    const fs::path folder =
        fs::temp_directory_path() / ("nupo-model-files-test-" + Uuid::random().toString());
    fs::create_directories(folder);
    SpeechModelEntry entry;
    entry.name = "tiny";
    entry.sha1 = std::string(40, '0');
    const model_files::Paths paths = model_files::Paths::of(folder, entry);
    std::mutex folderLock;
    struct Case {
        const char* name;
        fs::path pipe;
        std::function<void()> step;
    };
    const std::vector<Case> cases = {
        {"hashing the model", paths.model, [&] { model_files::hashFile(paths.model, CancellationToken()); }},
        {"adopting the model", paths.model,
         [&] { model_files::adoptExisting(paths, entry.sha1, folderLock, CancellationToken()); }},
        {"finishing the download", paths.partial,
         [&] { model_files::finishDownload(paths, entry.sha1, folderLock, CancellationToken()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(c.pipe);
        ASSERT_EQ(::mkfifo(c.pipe.c_str(), 0600), 0);
        auto run = std::async(std::launch::async, [&c]() -> std::string {
            try {
                c.step();
                return "done";
            } catch (const io::ReadRefusedError&) {
                return "refused";
            } catch (const std::exception& error) {
                return error.what();
            }
        });
        if (run.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            ADD_FAILURE() << "blocked";
            const int writer = ::open(c.pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            run.wait();
        } else {
            EXPECT_EQ(run.get(), "refused");
        }
        EXPECT_TRUE(fs::is_fifo(c.pipe));
        fs::remove(c.pipe);
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace nupo
