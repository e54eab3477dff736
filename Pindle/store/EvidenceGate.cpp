#include "store/EvidenceGate.h"

#include <utility>
#include <vector>

namespace pindle {

namespace {

bool isPrompt(const HookEvent& event) {
    return event.event == "UserPromptSubmit";
}

}  // namespace

EvidenceGate::EvidenceGate(FilterMemo& filter, Deliver deliver)
    : filter_(filter), deliver_(std::move(deliver)) {}

EvidenceGate::Passage EvidenceGate::offer(const HookEvent& event,
                                          std::optional<Clock::time_point> heldUntil) {
    const bool held = heldUntil.has_value();
    // Reads the agent's files: outside the lock.
    const FilterMemo::Judgement judged = filter_.judge(event, FilterMemo::Clock::now());
    if (judged == FilterMemo::Judgement::refused) return Passage::refused;

    const std::string key = FilterMemo::key(event);
    std::lock_guard guard(lock_);
    if (judged == FilterMemo::Judgement::accepted) {
        if (auto line = lines_.find(key); line != lines_.end()) passLocked(line);
        deliver_(event, held);
        return Passage::shown;
    }
    if (closed_ || (!held && !isPrompt(event))) return Passage::refused;

    Line& line = lines_[key];
    if (held) {
        line.push_back({event, true, *heldUntil});
        fates_[event.requestID] = std::nullopt;
    } else if (!line.empty() && !line.back().held) {
        // A newer prompt takes the place of one that still waits right before it.
        line.back() = {event, false, Clock::now() + promptWait};
    } else if (prompts_ < promptLimit) {
        line.push_back({event, false, Clock::now() + promptWait});
        ++prompts_;
    } else {
        if (line.empty()) lines_.erase(key);
        return Passage::refused;
    }
    changed_.notify_all();
    return Passage::waiting;
}

bool EvidenceGate::await(const std::string& requestID) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] {
        auto fate = fates_.find(requestID);
        return closed_ || fate == fates_.end() || fate->second.has_value();
    });
    auto fate = fates_.find(requestID);
    if (fate == fates_.end()) return false;
    const bool shown = fate->second.value_or(false);
    fates_.erase(fate);
    return shown;
}

void EvidenceGate::recheck(Clock::time_point now) {
    // One event stands for its session: the verdict is the session's.
    std::vector<std::pair<std::string, HookEvent>> sessions;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, line] : lines_) sessions.emplace_back(key, line.front().event);
    }
    std::vector<FilterMemo::Judgement> verdicts;
    verdicts.reserve(sessions.size());
    for (const auto& [key, event] : sessions) verdicts.push_back(filter_.judge(event, now));

    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        auto line = lines_.find(sessions[i].first);
        if (line == lines_.end()) continue;  // passed meanwhile with a later event
        if (verdicts[i] == FilterMemo::Judgement::accepted) {
            passLocked(line);
            continue;
        }
        const bool refused = verdicts[i] == FilterMemo::Judgement::refused;
        std::erase_if(line->second, [&](Waiting& waiting) {
            if (!refused && waiting.until > now) return false;
            dropLocked(waiting);
            return true;
        });
        if (line->second.empty()) lines_.erase(line);
    }
    changed_.notify_all();
}

void EvidenceGate::run() {
    std::unique_lock guard(lock_);
    while (true) {
        changed_.wait(guard, [&] { return closed_ || !lines_.empty(); });
        if (changed_.wait_for(guard, recheckEvery, [&] { return closed_; })) return;
        guard.unlock();
        recheck(Clock::now());
        guard.lock();
    }
}

void EvidenceGate::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    for (auto& [key, line] : lines_)
        for (Waiting& waiting : line) dropLocked(waiting);
    lines_.clear();
    changed_.notify_all();
}

void EvidenceGate::open() {
    std::lock_guard guard(lock_);
    closed_ = false;
}

std::size_t EvidenceGate::waiting() const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& [key, line] : lines_) count += line.size();
    return count;
}

void EvidenceGate::passLocked(std::map<std::string, Line>::iterator line) {
    for (const Waiting& waiting : line->second) {
        // A store that fails to take one event in must not keep the session's others, or
        // their connections, waiting: a held one goes on as shown and ends unanswered.
        try {
            deliver_(waiting.event, waiting.held);
        } catch (...) {
        }
        if (waiting.held)
            endHeldLocked(waiting, true);
        else
            --prompts_;
    }
    lines_.erase(line);
    changed_.notify_all();
}

void EvidenceGate::dropLocked(Waiting& waiting) {
    if (waiting.held)
        endHeldLocked(waiting, false);
    else
        --prompts_;
}

void EvidenceGate::endHeldLocked(const Waiting& waiting, bool shown) {
    if (auto fate = fates_.find(waiting.event.requestID); fate != fates_.end()) fate->second = shown;
}

}  // namespace pindle
