#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

class QWindow;

namespace pindle {

// Pictures the display server keeps and shows over an area of a window, in place of what the
// window draws there. Each picture is drawn once, the first time it is shown, and handed to the
// server; showing it again only tells the server which one to put up. A small, often changing
// part of a window (a turning badge, a sprite's frames) then costs a few bytes a change instead
// of a repaint of the window. Only on X11: elsewhere create() gives none and the window paints
// the area itself.
class ServerPictures {
public:
    // Draws the picture: an image of the area's size in device pixels.
    using Draw = std::function<QImage()>;

    virtual ~ServerPictures() = default;

    // Covers `area` (the window's own coordinates) from now on; pictures kept for another area
    // are dropped. False, covering nothing, when the server cannot take the area.
    virtual bool cover(const QRect& area) = 0;
    // Shows the picture kept under `key`, drawn first when there is none. False when nothing is
    // covered or the drawing does not fit the area.
    virtual bool show(const std::string& key, const Draw& draw) = 0;
    // What the window draws under the shown picture may have changed: `draw` draws it again, and
    // when it differs from the kept one every other picture is dropped too, to be drawn anew.
    // True when it differed.
    virtual bool recheck(const Draw& draw) = 0;
    // A kept picture to put up later, `in` seconds from now.
    struct Due {
        std::string key;
        double in = 0;
    };
    // Has the server put up kept pictures at their times by itself, so that the app need not
    // wake for each. False, queueing nothing, where the server cannot time them (or not finely
    // enough to show each on its own) or a picture is not kept: the caller shows them itself.
    virtual bool queue(const std::vector<Due>& due) = 0;
    // Gives the area back to the window's own drawing and drops every picture.
    virtual void uncover() = 0;
    virtual bool covering() const = 0;
    virtual QRect area() const = 0;
    // The pixel format pictures are kept in: the window's own, so that a picture drawn the way
    // the window draws holds the same pixels.
    virtual QImage::Format format() const = 0;
    // The pictures kept now.
    virtual int kept() const = 0;

    // At most this many pictures are kept; one more drops them all.
    static constexpr int mostKept = 256;

    // Pictures over `window` when its display server keeps them; otherwise none.
    static std::unique_ptr<ServerPictures> create(QWindow* window);
};

}  // namespace pindle
