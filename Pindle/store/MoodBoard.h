#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "RivirOzid/Date.h"
#include "store/Session.h"

namespace pindle {

// What the panel and the mascot show of the store's state of mind: the mood, the notice line
// with its reading time, the standing faults and the short-lived cues (finished turns, the
// sparkle of a clear, the gulp of a sent reply). Each published field announces every
// assignment. Main thread only.
class MoodBoard : public QObject {
    Q_OBJECT

public:
    // Seconds a notice must be read before it clears itself, and the most one step can add.
    static constexpr double noticeReadTime = 10;
    static constexpr double noticeStepCap = 2;

    // "waiting", "done", "working" or "idle" for these cards and this many working sessions.
    static std::string mood(const std::vector<Session>& cards, int working);

    // A new notice always starts unread.
    const std::string& notice() const { return notice_; }
    void setNotice(std::string value);
    double noticeRead() const { return noticeRead_; }
    const std::optional<Date>& noticeTick() const { return noticeTick_; }
    // One step of reading at `now` while the notice is `watched`; true when it cleared itself.
    bool readNotice(Date now, bool watched);

    const std::string& fault() const { return fault_; }
    void setFault(std::string value);
    const std::string& saveFault() const { return saveFault_; }
    void setSaveFault(std::string value);
    std::int64_t completion() const { return completion_; }
    void setCompletion(std::int64_t value);
    bool sparkle() const { return sparkle_; }
    void setSparkle(bool value);
    std::int64_t gulpTick() const { return gulpTick_; }
    void setGulpTick(std::int64_t value);
    bool reading() const { return reading_; }
    void setReading(bool value) { reading_ = value; }

signals:
    void noticeChanged();
    void faultChanged();
    void saveFaultChanged();
    void completionChanged(std::int64_t value);
    void sparkleChanged(bool value);
    void gulpTickChanged(std::int64_t value);

private:
    std::string notice_;
    double noticeRead_ = 0;
    std::optional<Date> noticeTick_;
    std::string fault_;
    std::string saveFault_;
    std::int64_t completion_ = 0;
    bool sparkle_ = false;
    std::int64_t gulpTick_ = 0;
    bool reading_ = false;
};

}  // namespace pindle
