#include "platform/fake/fake_language_model.h"

#include <atomic>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/async/race.h"
#include "core/async/sleep.h"

namespace nupo::fake {

namespace {

// True once the scripted delay (and hang) is over.
Task<bool> scriptedWait(Duration delay, bool hang, AsyncSignal& never) {
    if (delay > Duration::zero()) co_await sleep(delay);
    if (hang) co_await never.wait();
    co_return true;
}

// False once the session is cancelled.
Task<bool> cancelledBy(AsyncSignal& cancelled) {
    co_await cancelled.wait();
    co_return false;
}

}  // namespace

FakeModelReply FakeModelReply::answer(std::string text, Duration delay) {
    return FakeModelReply{Kind::text, std::move(text), LanguageModelGenerationError::Kind::other, delay};
}

FakeModelReply FakeModelReply::generationError(LanguageModelGenerationError::Kind kind,
                                               std::string description, Duration delay) {
    return FakeModelReply{Kind::generationError, std::move(description), kind, delay};
}

FakeModelReply FakeModelReply::failure(std::string description, Duration delay) {
    return FakeModelReply{Kind::failure, std::move(description), LanguageModelGenerationError::Kind::other,
                          delay};
}

FakeModelReply FakeModelReply::hang() {
    return FakeModelReply{Kind::hang, {}, LanguageModelGenerationError::Kind::other, {}};
}

class FakeLanguageModel::Session final : public LanguageModelSession {
public:
    Session(FakeLanguageModel& owner, std::optional<std::string> instructions)
        : owner_(owner), instructions_(std::move(instructions)) {}
    ~Session() override {
        std::lock_guard lock(owner_.mutex_);
        --owner_.sessionsAlive_;
    }

    Task<std::string> respond(std::string prompt, GenerationOptions options) override {
        FakeModelRequest request{instructions_, std::move(prompt), options, false, false};
        FakeModelReply reply;
        std::size_t index = 0;
        {
            std::lock_guard lock(owner_.mutex_);
            index = owner_.requests_.size();
            owner_.requests_.push_back(request);
            if (!owner_.replies.empty()) {
                reply = std::move(owner_.replies.front());
                owner_.replies.pop_front();
            } else if (owner_.responder) {
                reply = owner_.responder(request);
            } else {
                reply = FakeModelReply::answer(request.prompt);
            }
        }
        try {
            const bool hang = reply.kind == FakeModelReply::Kind::hang;
            if (reply.delay > Duration::zero() || hang) {
                ++inFlight_;
                std::optional<bool> ended;
                try {
                    ended = co_await race(scriptedWait(reply.delay, hang, never_), cancelledBy(cancelled_));
                } catch (...) {
                    --inFlight_;
                    throw;
                }
                --inFlight_;
                if (ended != true) throw CancellationError();
            }
        } catch (const CancellationError&) {
            std::lock_guard lock(owner_.mutex_);
            owner_.requests_[index].cancelled = true;
            throw;
        }
        {
            std::lock_guard lock(owner_.mutex_);
            owner_.requests_[index].finished = true;
        }
        switch (reply.kind) {
            case FakeModelReply::Kind::generationError:
                throw LanguageModelGenerationError(reply.errorKind, reply.text);
            case FakeModelReply::Kind::failure: throw std::runtime_error(reply.text);
            default: co_return reply.text;
        }
    }

    void prewarm() override {
        std::lock_guard lock(owner_.mutex_);
        owner_.prewarmed_.push_back(instructions_);
    }

    void cancel() override {
        {
            std::lock_guard lock(owner_.mutex_);
            ++owner_.sessionCancels_;
        }
        if (inFlight_ > 0) cancelled_.notifyAll();
    }

private:
    FakeLanguageModel& owner_;
    std::optional<std::string> instructions_;
    AsyncSignal never_;
    AsyncSignal cancelled_;
    std::atomic<int> inFlight_{0};
};

void FakeLanguageModel::setAvailability(EngineAvailability availability) {
    std::lock_guard lock(mutex_);
    availability_ = availability;
}

std::vector<FakeModelRequest> FakeLanguageModel::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int FakeLanguageModel::availabilityCalls() const {
    std::lock_guard lock(mutex_);
    return availabilityCalls_;
}

int FakeLanguageModel::sessionsMade() const {
    std::lock_guard lock(mutex_);
    return sessionsMade_;
}

int FakeLanguageModel::prewarms() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(prewarmed_.size());
}

std::vector<std::optional<std::string>> FakeLanguageModel::prewarmedInstructions() const {
    std::lock_guard lock(mutex_);
    return prewarmed_;
}

int FakeLanguageModel::sessionCancels() const {
    std::lock_guard lock(mutex_);
    return sessionCancels_;
}

int FakeLanguageModel::sessionsAlive() const {
    std::lock_guard lock(mutex_);
    return sessionsAlive_;
}

void FakeLanguageModel::setAvailabilityFailure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    availabilityFailure_ = std::move(failure);
}

EngineAvailability FakeLanguageModel::availability() {
    std::lock_guard lock(mutex_);
    ++availabilityCalls_;
    if (availabilityFailure_) throw std::runtime_error(*availabilityFailure_);
    return availability_;
}

std::unique_ptr<LanguageModelSession> FakeLanguageModel::makeSession(
    std::optional<std::string> instructions) {
    {
        std::lock_guard lock(mutex_);
        ++sessionsMade_;
        ++sessionsAlive_;
    }
    return std::make_unique<Session>(*this, std::move(instructions));
}

Task<std::vector<LanguageModelServer>> FakeLanguageModelDiscovery::discover() {
    ++discoveries_;
    if (delay > Duration::zero()) co_await sleep(delay);
    co_return servers;
}

}  // namespace nupo::fake
