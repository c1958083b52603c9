#include "app/hud/hud_view_model.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace nupo {

struct HUDViewModel::Observers {
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Observer> observer;
    };
    std::uint64_t lastId = 0;
    std::vector<Entry> entries;
};

HUDViewModel::HUDViewModel() : observers_(std::make_shared<Observers>()) {}

HUDViewModel::~HUDViewModel() = default;

void HUDViewModel::setPhase(AppPhase phase) {
    phase_ = std::move(phase);
    // A snapshot, so that observers may (un)subscribe while being told; one removed during
    // this round is not called any more.
    std::vector<Observers::Entry> snapshot = observers_->entries;
    const std::weak_ptr<Observers> observers = observers_;
    for (const auto& entry : snapshot) {
        const auto current = observers.lock();
        if (!current) return;
        bool stillSubscribed = false;
        for (const auto& e : current->entries) {
            if (e.id == entry.id) {
                stillSubscribed = true;
                break;
            }
        }
        if (stillSubscribed) (*entry.observer)(phase_);
    }
}

Registration HUDViewModel::observe(Observer observer) const {
    const std::uint64_t id = ++observers_->lastId;
    observers_->entries.push_back({id, std::make_shared<Observer>(std::move(observer))});
    return Registration([weak = std::weak_ptr<Observers>(observers_), id] {
        const auto observers = weak.lock();
        if (!observers) return;
        std::erase_if(observers->entries, [id](const Observers::Entry& e) { return e.id == id; });
    });
}

}  // namespace nupo
