#pragma once
// A channel with room for one message, for a thread that sends exactly one result to a
// receiver that polls without waiting. Either end may go away first.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvanite::audio {

template <typename T>
struct OneSlotState {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
};

enum class TryReceive : std::uint8_t { Received, Empty, Disconnected };

template <typename T>
class OneSlotSender {
public:
    explicit OneSlotSender(std::shared_ptr<OneSlotState<T>> state) : state_(std::move(state)) {}
    OneSlotSender(OneSlotSender&&) noexcept = default;
    OneSlotSender& operator=(OneSlotSender&&) noexcept = delete;
    ~OneSlotSender() {
        if (state_ != nullptr) {
            const std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
    }

    // Never waits; false (the message dropped) when the receiver is gone or the slot is taken.
    bool send(T message) {
        const std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive || state_->value.has_value()) {
            return false;
        }
        state_->value.emplace(std::move(message));
        return true;
    }

private:
    std::shared_ptr<OneSlotState<T>> state_;
};

template <typename T>
class OneSlotReceiver {
public:
    explicit OneSlotReceiver(std::shared_ptr<OneSlotState<T>> state) : state_(std::move(state)) {}
    OneSlotReceiver(OneSlotReceiver&&) noexcept = default;
    OneSlotReceiver& operator=(OneSlotReceiver&& other) noexcept {
        release();
        state_ = std::move(other.state_);
        return *this;
    }
    ~OneSlotReceiver() { release(); }

    // A message when one waits; Empty while the sender may still send; Disconnected when
    // the sender went away without sending.
    TryReceive try_receive(std::optional<T>& out) {
        const std::lock_guard lock(state_->mutex);
        if (state_->value.has_value()) {
            out = std::move(state_->value);
            state_->value.reset();
            return TryReceive::Received;
        }
        return state_->sender_alive ? TryReceive::Empty : TryReceive::Disconnected;
    }

private:
    void release() {
        if (state_ != nullptr) {
            const std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->value.reset();
        }
    }
    std::shared_ptr<OneSlotState<T>> state_;
};

template <typename T>
std::pair<OneSlotSender<T>, OneSlotReceiver<T>> make_one_slot_channel() {
    auto state = std::make_shared<OneSlotState<T>>();
    return {OneSlotSender<T>(state), OneSlotReceiver<T>(state)};
}

}  // namespace corvanite::audio
