/*
 * Holds hook events back until their session can be judged, then hands them on in order or drops
 * them. offer() lets an event of an already accepted session straight through and otherwise queues
 * it in its session's line. The thread in run() takes new sessions from arrivals_ and rechecks
 * waiting ones through judge(), which settles the line. A worker with a held event blocks in
 * await() until its entry in fates_ is decided. All of this state is guarded by lock_, which
 * judge() releases while the filter works.
 */
#include "store/EvidenceGate.h"

#include <algorithm>
#include <exception>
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
    const Clock::time_point now = Clock::now();
    const std::string key = FilterMemo::key(event);
    std::lock_guard guard(lock_);
    // A session that still has a line skips the shortcut below even if the filter already knows
    // it, so a new event cannot overtake the ones waiting. Reading back() further down relies on
    // lines never being left empty.
    auto line = lines_.find(key);
    if (line == lines_.end()) {
        // What the filter remembers costs no file; a session it must judge waits for the gate's
        // thread, so that no worker reads a transcript.
        const std::optional<FilterMemo::Judgement> known = filter_.recall(event, now);
        if (known == FilterMemo::Judgement::accepted) {
            deliver_(event, heldUntil);
            return Passage::shown;
        }
        if (known == FilterMemo::Judgement::refused) return Passage::refused;
    }
    if (closed_) return Passage::refused;

    const Kind kind = heldUntil ? Kind::held : isPrompt(event) ? Kind::prompt : Kind::passing;
    // The replacement takes over the old prompt's slot, so prompts_ stays as it is. It gets a
    // fresh deadline and order number. With a held event in between, the new prompt is queued
    // separately.
    if (kind == Kind::prompt && line != lines_.end() && line->second.events.back().kind == Kind::prompt) {
        // A newer prompt takes the place of one that still waits right before it.
        line->second.events.back() = {event, kind, now + promptWait, ++offered_};
        return Passage::waiting;
    }
    // Checked before a line is created, so a refused event leaves no empty line behind. Held
    // events are not counted against either limit.
    if ((kind == Kind::prompt && prompts_ >= promptLimit) ||
        (kind == Kind::passing && passing_ >= passingLimit))
        return Passage::refused;

    if (line == lines_.end()) {
        line = lines_.emplace(key, Line{std::make_shared<const HookEvent>(event), {}}).first;
        if (kind != Kind::held) arrivals_.push_back(key);
    }
    // A request's hook waits for its card: its session is judged before any other.
    if (kind == Kind::held) arrivals_.push_front(key);

    const Clock::time_point until = kind == Kind::held     ? *heldUntil
                                    : kind == Kind::prompt ? now + promptWait
                                                           : Clock::time_point::max();
    line->second.events.push_back({event, kind, until, ++offered_});
    // The entry must exist before the lock is released: await() takes a missing one as false and
    // returns at once.
    if (kind == Kind::held)
        fates_[event.requestID] = {};
    else if (kind == Kind::prompt)
        ++prompts_;
    else
        ++passing_;
    changed_.notify_all();
    return Passage::waiting;
}

// Collects the outcome once: the entry is erased, so a second call for the same request returns
// false. A failure stored during delivery is rethrown here, on the waiting worker's thread.
bool EvidenceGate::await(const std::string& requestID) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] {
        auto fate = fates_.find(requestID);
        return closed_ || fate == fates_.end() || fate->second.shown.has_value();
    });
    auto found = fates_.find(requestID);
    if (found == fates_.end()) return false;
    const Fate fate = std::move(found->second);
    fates_.erase(found);
    if (fate.failure) std::rethrow_exception(fate.failure);
    return fate.shown.value_or(false);
}

void EvidenceGate::judge(const std::string& key, Clock::time_point now) {
    // One event stands for its session: the verdict is the session's.
    std::shared_ptr<const HookEvent> subject;
    std::uint64_t covered;
    {
        std::lock_guard guard(lock_);
        auto line = lines_.find(key);
        if (line == lines_.end()) return;  // passed or dropped meanwhile
        subject = line->second.subject;
        // Marks which events this judgement can speak for. If offered_ is 7 here and event 8
        // arrives while the filter works, an undecided result ends a passing event 7 but leaves 8
        // for the next judgement.
        covered = offered_;
    }
    const FilterMemo::Judgement judged = filter_.judge(*subject, now);

    std::lock_guard guard(lock_);
    // Looked up again because the line may have been erased while the lock was free; an iterator
    // from before could dangle.
    auto line = lines_.find(key);
    if (line != lines_.end()) settleLocked(line, judged, covered, now);
}

void EvidenceGate::settleLocked(Lines::iterator line, FilterMemo::Judgement judged,
                                std::uint64_t covered, Clock::time_point now) {
    // Acceptance comes before any deadline check, so an event whose time has just run out is still
    // delivered.
    if (judged == FilterMemo::Judgement::accepted) return passLocked(line);
    const bool refused = judged == FilterMemo::Judgement::refused;
    std::erase_if(line->second.events, [&](const Waiting& waiting) {
        // An event that only passes goes once a judgement begun after it came found nothing.
        const bool over = refused || (waiting.kind == Kind::passing ? waiting.order <= covered
                                                                    : waiting.until <= now);
        if (!over) return false;
        endLocked(waiting, false);
        return true;
    });
    if (line->second.events.empty()) lines_.erase(line);
    changed_.notify_all();
}

void EvidenceGate::recheck(Clock::time_point now) {
    std::vector<std::string> keys;
    {
        std::lock_guard guard(lock_);
        keys.reserve(lines_.size());
        for (const auto& [key, line] : lines_) keys.push_back(key);
        // Sessions whose request's hook waits go first.
        std::stable_partition(keys.begin(), keys.end(), [&](const std::string& key) {
            const auto& events = lines_.at(key).events;
            return std::any_of(events.begin(), events.end(),
                               [](const Waiting& waiting) { return waiting.kind == Kind::held; });
        });
    }
    // Works from copied keys with the lock free, so offers and close() can proceed between
    // judgements; judge() ignores a key whose line has gone.
    for (const std::string& key : keys) {
        if (closed_) return;
        judge(key, now);
    }
}

void EvidenceGate::run() {
    std::unique_lock guard(lock_);
    Clock::time_point nextRecheck = Clock::now() + recheckEvery;
    while (!closed_) {
        const Clock::time_point now = Clock::now();
        // Rechecks come before arrivals once due, so neither can starve the other: the next one is
        // timed from the end of the last, leaving room for arrivals between.
        if (!lines_.empty() && now >= nextRecheck) {
            guard.unlock();
            recheck(now);
            guard.lock();
            nextRecheck = Clock::now() + recheckEvery;
        } else if (!arrivals_.empty()) {
            // One at a time, so that the rechecks keep their pace under a flood of arrivals.
            const std::string key = std::move(arrivals_.front());
            arrivals_.pop_front();
            guard.unlock();
            judge(key, now);
            guard.lock();
        } else if (lines_.empty()) {
            changed_.wait(guard, [&] { return closed_ || !arrivals_.empty(); });
            // Restarts the interval after idling; the old time may be long past and would trigger
            // a recheck of the session about to be judged as an arrival.
            nextRecheck = Clock::now() + recheckEvery;
        } else {
            changed_.wait_until(guard, nextRecheck, [&] { return closed_ || !arrivals_.empty(); });
        }
    }
}

void EvidenceGate::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    // Each held event's fate is set to false before its line goes, and the entries stay in fates_
    // for their workers to collect.
    for (auto& [key, line] : lines_)
        for (const Waiting& waiting : line.events) endLocked(waiting, false);
    lines_.clear();
    arrivals_.clear();
    changed_.notify_all();
}

void EvidenceGate::open() {
    std::lock_guard guard(lock_);
    closed_ = false;
}

std::size_t EvidenceGate::waiting() const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& [key, line] : lines_) count += line.events.size();
    return count;
}

void EvidenceGate::passLocked(Lines::iterator line) {
    for (const Waiting& waiting : line->second.events) {
        // A store that fails to take one event in must not keep the session's others waiting:
        // the failure goes to the held event's worker, which ends its connection.
        try {
            deliver_(waiting.event, waiting.kind == Kind::held ? std::optional(waiting.until)
                                                               : std::nullopt);
        } catch (...) {
            if (auto fate = fates_.find(waiting.event.requestID);
                waiting.kind == Kind::held && fate != fates_.end())
                fate->second.failure = std::current_exception();
        }
        // Runs after a failed delivery too, so the counters still drop; await() looks at the
        // failure before it looks at shown.
        endLocked(waiting, true);
    }
    lines_.erase(line);
    changed_.notify_all();
}

void EvidenceGate::endLocked(const Waiting& waiting, bool shown) {
    switch (waiting.kind) {
        case Kind::held:
            if (auto fate = fates_.find(waiting.event.requestID); fate != fates_.end())
                fate->second.shown = shown;
            break;
        case Kind::prompt: --prompts_; break;
        case Kind::passing: --passing_; break;
    }
}

}  // namespace pindle
