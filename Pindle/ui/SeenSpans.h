#pragma once
#include <vector>

namespace pindle {

// What of a scrolling area's content has been in view: the spans of it that showed, in the
// content's units, merged where they meet. Spans seen while the content had another height
// belong to another layout of it (its text wrapped anew), so they no longer count.
class SeenSpans {
public:
    struct Span {
        double top = 0;
        double bottom = 0;
        bool operator==(const Span&) const = default;
    };

    // The content, `extent` high, showed `shown`.
    void see(Span shown, double extent);
    // Whether all of `span` has been in view while the content was `extent` high.
    bool covers(Span span, double extent) const;

    const std::vector<Span>& spans() const { return spans_; }
    bool operator==(const SeenSpans&) const = default;

private:
    double extent_ = 0;
    std::vector<Span> spans_;  // ascending, apart from each other
};

}  // namespace pindle
