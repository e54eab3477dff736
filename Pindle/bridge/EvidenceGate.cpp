#include "bridge/EvidenceGate.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>
#include <vector>

namespace pindle {

namespace {

bool isPrompt(const HookEvent& event) {
    return event.event == "UserPromptSubmit";
}

// What the session filter reads to judge the event's session.
HookEvent judgingFields(const HookEvent& event) {
    HookEvent kept;
    kept.agent = event.agent;
    kept.event = event.event;
    kept.sessionID = event.sessionID;
    kept.transcript = event.transcript;
    kept.headless = event.headless;
    kept.launcher = event.launcher;
    return kept;
}

// What the store takes from a prompt besides: a tool's fields, a message and a stop's facts are
// other events', and a waiting prompt keeps none of them.
HookEvent promptFields(const HookEvent& event) {
    HookEvent kept = judgingFields(event);
    kept.cwd = event.cwd;
    kept.injected = event.injected;
    kept.pid = event.pid;
    kept.agentProcess = event.agentProcess;
    kept.title = event.title;
    kept.requestID = event.requestID;
    return kept;
}

std::size_t bytesOf(const HookEvent& event) {
    std::size_t bytes = sizeof event + event.event.size() + event.sessionID.size() + event.cwd.size() +
                        event.transcript.size() + event.message.size() + event.requestID.size();
    for (const std::optional<std::string>* text :
         {&event.toolName, &event.toolUseID, &event.toolInput, &event.delta, &event.notificationType,
          &event.agentID, &event.host, &event.terminal, &event.title})
        if (*text) bytes += (*text)->size();
    if (event.launcher && event.launcher->sessionID) bytes += event.launcher->sessionID->size();
    if (event.backgroundTasks)
        for (const BackgroundJob& job : *event.backgroundTasks)
            bytes += sizeof job + job.id.size() + job.type.size() + job.status.size() + job.description.size();
    return bytes;
}

}  // namespace

EvidenceGate::EvidenceGate(FilterMemo& filter, Deliver deliver)
    : filter_(filter), deliver_(std::move(deliver)) {}

void EvidenceGate::setAfterFlood(std::function<void()> afterFlood) {
    std::lock_guard guard(lock_);
    afterFlood_ = std::move(afterFlood);
}

void EvidenceGate::setFloodBytes(std::size_t bytes) {
    std::lock_guard guard(lock_);
    floodBytes_ = bytes;
}

EvidenceGate::Passage EvidenceGate::offer(const HookEvent& event,
                                          std::optional<Clock::time_point> heldUntil) {
    const Clock::time_point now = Clock::now();
    const std::string key = FilterMemo::key(event);
    std::lock_guard guard(lock_);
    offeredBytes_ += bytesOf(event);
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
    if (kind == Kind::prompt && line != lines_.end() && line->second.events.back().kind == Kind::prompt) {
        // A newer prompt takes the place of one that still waits right before it.
        Waiting& last = line->second.events.back();
        endLocked(last, false);
        last = {promptFields(event), kind, now + promptWait, ++offered_};
        addPromptLocked(last.order, key, line->second.judged);
        arriveLocked(line);
        changed_.notify_all();
        return Passage::waiting;
    }
    if (kind == Kind::passing && passing_ >= passingLimit) return Passage::refused;
    if (kind == Kind::prompt && prompts_ >= promptLimit) {
        // The newcomer is judged next; an old prompt has had its looks.
        makeRoomForPromptLocked();
        line = lines_.find(key);
    }

    if (line == lines_.end())
        line = lines_.emplace(key, Line{std::make_shared<const HookEvent>(judgingFields(event)), {}}).first;
    // A request's hook waits for its card: its session is judged before any other.
    if (kind == Kind::held)
        requests_.push_front(key);
    else
        arriveLocked(line);

    const Clock::time_point until = kind == Kind::held     ? *heldUntil
                                    : kind == Kind::prompt ? now + promptWait
                                                           : Clock::time_point::max();
    line->second.events.push_back({kind == Kind::prompt ? promptFields(event) : event, kind, until, ++offered_});
    if (kind == Kind::held)
        fates_[event.requestID] = {};
    else if (kind == Kind::prompt)
        addPromptLocked(offered_, key, line->second.judged);
    else
        ++passing_;
    mostWaiting_ = std::max(mostWaiting_, prompts_ + passing_);
    changed_.notify_all();
    return Passage::waiting;
}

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

void EvidenceGate::drop(const std::string& requestID) {
    std::lock_guard guard(lock_);
    auto fate = fates_.find(requestID);
    if (fate == fates_.end() || fate->second.shown) return;
    for (auto line = lines_.begin(); line != lines_.end(); ++line) {
        auto& events = line->second.events;
        auto held = std::find_if(events.begin(), events.end(), [&](const Waiting& waiting) {
            return waiting.kind == Kind::held && waiting.event.requestID == requestID;
        });
        if (held == events.end()) continue;
        endLocked(*held, false);
        events.erase(held);
        if (events.empty()) lines_.erase(line);
        break;
    }
    changed_.notify_all();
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
        covered = offered_;
    }
    const FilterMemo::Judgement judged = filter_.judge(*subject, now);

    std::lock_guard guard(lock_);
    auto line = lines_.find(key);
    if (line == lines_.end()) return;
    line->second.covered = std::max(line->second.covered, covered);
    if (!line->second.judged) {
        line->second.judged = true;
        for (const Waiting& waiting : line->second.events)
            if (waiting.kind == Kind::prompt) judgedPrompts_.insert(unjudgedPrompts_.extract(waiting.order));
    }
    settleLocked(line, judged, covered, now);
}

bool EvidenceGate::makeRoomForPromptLocked() {
    std::map<std::uint64_t, std::string>& from = judgedPrompts_.empty() ? unjudgedPrompts_ : judgedPrompts_;
    if (from.empty()) return false;
    const std::uint64_t order = from.begin()->first;
    const std::string key = from.begin()->second;
    const auto line = lines_.find(key);
    if (line == lines_.end()) return false;  // every waiting prompt is in its session's line
    std::deque<Waiting>& events = line->second.events;
    const auto giving = std::find_if(events.begin(), events.end(),
                                     [&](const Waiting& waiting) { return waiting.order == order; });
    if (giving == events.end()) return false;
    endLocked(*giving, false);
    events.erase(giving);
    if (events.empty()) lines_.erase(line);
    return true;
}

void EvidenceGate::arriveLocked(Lines::iterator line) {
    if (line->second.arriving) return;
    line->second.arriving = true;
    arrivals_.push_front(line->first);
}

void EvidenceGate::addPromptLocked(std::uint64_t order, const std::string& key, bool judged) {
    (judged ? judgedPrompts_ : unjudgedPrompts_).emplace(order, key);
    ++prompts_;
}

std::optional<std::string> EvidenceGate::nextArrivalLocked() {
    // A request's session is judged at once, also when it was judged before (its evidence
    // unchanged costs no read).
    while (!requests_.empty()) {
        std::string key = std::move(requests_.front());
        requests_.pop_front();
        if (lines_.contains(key)) return key;
    }
    while (!arrivals_.empty()) {
        std::string key = std::move(arrivals_.front());
        arrivals_.pop_front();
        auto line = lines_.find(key);
        if (line == lines_.end()) continue;
        line->second.arriving = false;
        // A session judged since its latest event came (by a recheck, or for a request) waits its
        // recheck.
        if (!line->second.judged || line->second.events.back().order > line->second.covered) return key;
    }
    return std::nullopt;
}

std::vector<std::string> EvidenceGate::byUrgencyLocked(bool judgedOnly) const {
    struct Ranked {
        bool held;
        std::uint64_t latest;
        const std::string* key;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(lines_.size());
    for (const auto& [key, line] : lines_) {
        if (judgedOnly && !line.judged) continue;
        const bool held = std::any_of(line.events.begin(), line.events.end(),
                                      [](const Waiting& waiting) { return waiting.kind == Kind::held; });
        ranked.push_back({held, line.events.empty() ? 0 : line.events.back().order, &key});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.held != b.held ? a.held : a.latest > b.latest;
    });
    std::vector<std::string> keys;
    keys.reserve(ranked.size());
    for (const Ranked& rank : ranked) keys.push_back(*rank.key);
    return keys;
}

void EvidenceGate::settleLocked(Lines::iterator line, FilterMemo::Judgement judged,
                                std::uint64_t covered, Clock::time_point now) {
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
    std::vector<std::string> judged;
    std::vector<std::string> arrived;
    {
        std::lock_guard guard(lock_);
        judged = byUrgencyLocked(true);
        while (std::optional<std::string> key = nextArrivalLocked()) arrived.push_back(std::move(*key));
    }
    const std::set<std::string> judgedNow(arrived.begin(), arrived.end());
    std::erase_if(judged, [&](const std::string& key) { return judgedNow.contains(key); });
    judgeAll(arrived, now);
    judgeAll(judged, now);
}

void EvidenceGate::recheckJudged(Clock::time_point now) {
    // A session never judged waits its turn as an arrival: the first read of a transcript is the
    // costly one, and the newest arrival goes first.
    std::vector<std::string> keys;
    {
        std::lock_guard guard(lock_);
        keys = byUrgencyLocked(true);
    }
    // However many strangers' evidence keeps changing, a new session waits for one look at most.
    judgeAll(keys, now, true);
}

void EvidenceGate::judgeAll(const std::vector<std::string>& keys, Clock::time_point now, bool yielding) {
    for (const std::string& key : keys) {
        if (yielding) judgeArrivals();
        if (closed_) return;
        judge(key, now);
    }
}

void EvidenceGate::judgeArrivals() {
    while (!closed_) {
        std::optional<std::string> key;
        {
            std::lock_guard guard(lock_);
            key = nextArrivalLocked();
        }
        if (!key) return;
        judge(*key, Clock::now());
    }
}

void EvidenceGate::run() {
    std::unique_lock guard(lock_);
    Clock::time_point nextRecheck = Clock::now() + recheckEvery;
    while (!closed_) {
        afterFloodLocked(guard);
        const Clock::time_point now = Clock::now();
        if (!lines_.empty() && now >= nextRecheck) {
            guard.unlock();
            recheckJudged(now);
            guard.lock();
            nextRecheck = Clock::now() + recheckEvery;
        } else if (std::optional<std::string> key = nextArrivalLocked()) {
            // One at a time, so that the rechecks keep their pace under a flood of arrivals.
            guard.unlock();
            judge(*key, now);
            guard.lock();
        } else if (lines_.empty()) {
            changed_.wait(guard, [&] { return closed_ || !requests_.empty() || !arrivals_.empty(); });
            nextRecheck = Clock::now() + recheckEvery;
        } else {
            changed_.wait_until(guard, nextRecheck,
                                [&] { return closed_ || !requests_.empty() || !arrivals_.empty(); });
        }
    }
}

void EvidenceGate::afterFloodLocked(std::unique_lock<std::mutex>& guard) {
    const std::size_t waiting = prompts_ + passing_;
    if (offeredBytes_ < floodBytes_ || waiting > mostWaiting_ / 4) return;
    offeredBytes_ = 0;
    mostWaiting_ = waiting;
    if (!afterFlood_) return;
    const std::function<void()> afterFlood = afterFlood_;
    guard.unlock();
    afterFlood();
    guard.lock();
}

void EvidenceGate::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    for (auto& [key, line] : lines_)
        for (const Waiting& waiting : line.events) endLocked(waiting, false);
    lines_.clear();
    requests_.clear();
    arrivals_.clear();
    finishing_ = false;
    changed_.notify_all();
}

void EvidenceGate::finish(Clock::time_point until) {
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        finishing_ = true;
    }
    // Each session once, the newest first; one that came meanwhile gets its look too.
    std::set<std::string> looked;
    while (!closed_) {
        std::vector<std::string> keys;
        {
            std::lock_guard guard(lock_);
            keys = byUrgencyLocked(false);
            // The cheap first: a session judged before costs a look at its file's stamp unless
            // its evidence changed; a first judgement costs a read.
            std::stable_partition(keys.begin(), keys.end(),
                                  [&](const std::string& key) { return lines_.at(key).judged; });
        }
        std::erase_if(keys, [&](const std::string& key) { return looked.contains(key); });
        if (keys.empty()) break;
        for (const std::string& key : keys) {
            const Clock::time_point now = Clock::now();
            if (now >= until || closed_) break;
            looked.insert(key);
            judge(key, now);
        }
        if (Clock::now() >= until) break;
    }
    close();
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

std::size_t EvidenceGate::keptBytes() const {
    std::lock_guard guard(lock_);
    std::size_t bytes = 0;
    for (const auto& [key, line] : lines_) {
        bytes += key.size() + bytesOf(*line.subject);
        for (const Waiting& waiting : line.events) bytes += bytesOf(waiting.event);
    }
    return bytes;
}

void EvidenceGate::passLocked(Lines::iterator line) {
    for (const Waiting& waiting : line->second.events) {
        // At quit a held request's hook is let go: its card would name a connection closing.
        if (finishing_ && waiting.kind == Kind::held) {
            endLocked(waiting, false);
            continue;
        }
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
        case Kind::prompt:
            --prompts_;
            if (judgedPrompts_.erase(waiting.order) == 0) unjudgedPrompts_.erase(waiting.order);
            break;
        case Kind::passing: --passing_; break;
    }
}

}  // namespace pindle
