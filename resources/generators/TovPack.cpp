// Draws the built-in "tov" character pack: one horizontal sheet of 128-pixel square frames per
// clip, and pack.json naming them.
//
//     pindle_make_tov OUTPUT_FOLDER [--preview FILE.png]
//
// The preview is a contact sheet on the notch's black, at full size and at 24 pixels, in pages
// of seven clips (FILE-1.png, …).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <nlohmann/json.hpp>

#include "CatFigure.h"

namespace {

using namespace tov;

// Turns a table of clips into sprite sheets and their index. Each row of the table pairs playback
// settings with a pose function that maps a frame number to a Figure, and drawCat paints that
// Figure into its square of the sheet. The pose functions keep no state, so a frame depends on its
// index alone. main walks the table once, saves each sheet, gathers its JSON entry and keeps the
// image, so the contact sheets are cut from the very pixels that were saved.
constexpr int frameSize = 128;
constexpr double pi = 3.14159265358979323846;

// One row of the table in clips(), filled by position, so a field moved here must move in every
// row. rests is optional so that "not given" stays distinct from an empty list: main writes the
// key only when it is set, while contacts is left out when empty.
struct Clip {
    std::string name;
    int frames;
    double fps;
    bool loop = false;
    std::optional<std::vector<int>> rests;
    std::vector<int> contacts;
    bool mirrorable = false;
    std::function<Figure(int)> pose;
};

// One full sine period over n frames. Frame n would equal frame 0 and is never drawn, so a loop
// closes without a doubled frame. Sampling may miss the peak: n = 6 gives 0, 0.87, 0.87, 0, -0.87,
// -0.87, so 10 * wave(i, 6) swings about 8.7 and not 10.
double wave(int i, int n, double shift = 0) { return std::sin(2 * pi * (i + shift) / n); }

// Takes an arm out of its resting state and puts its paw at (x, y). Since y grows downward, a
// smaller y is a higher paw. Assigning Arm{} undoes it, as ask and askEnd do.
Arm raised(double x, double y, Paw style = Paw::plain, double size = 1, double angle = 0) {
    Arm arm;
    arm.rests = false;
    arm.paw = QPointF(x, y);
    arm.style = style;
    arm.size = size;
    arm.angle = angle;
    return arm;
}

Figure idle(int i) {
    Figure f;
    f.squash = 1 + 0.018 * std::sin(2 * pi * i / 4);
    f.tail = 7 * std::sin(2 * pi * i / 4);
    return f;
}

Figure blink(int i) {
    Figure f;
    // Indexed by frame with no bounds check, like the other tables in these pose functions: the
    // clip's frame count in clips() must not exceed the entries here.
    const Eyes eyes[] = {Eyes::open, Eyes::half, Eyes::closed, Eyes::half};
    f.leftEye = f.rightEye = eyes[i];
    return f;
}

Figure walk(int i) {
    Figure f;
    f.stance = Stance::walk;
    // The divisor is a double on purpose, as i / 6 would be 0 in every frame. The step runs from 0
    // to 5/6, and the contacts 0 and 3 in clips() fall at steps 0 and 0.5.
    f.step = i / 6.0;
    f.tail = 10 * wave(i, 6);
    f.look = QPointF(0.8, 0);
    return f;
}

Figure typing(int i) {
    Figure f;
    f.keyboard = true;
    f.nod = 0.6;
    f.look = QPointF(0, 1);
    f.head = QPointF(0, 3);
    f.mouth = Mouth::small;
    const bool leftDown = i % 2 == 0;
    f.left = raised(48, 104 - (leftDown ? 0 : 6));
    f.right = raised(80, 104 - (leftDown ? 6 : 0));
    // One key per frame, in time with the paws: 1, 3 and 5 go with the left paw down on even
    // frames, 11, 9 and 12 with the right paw down on odd ones.
    const int keysPressed[] = {1, 11, 3, 9, 5, 12};
    f.pressedKey = keysPressed[i];
    f.tail = 6 * wave(i, 6);
    f.squash = 1 - 0.01 * (i % 2);
    return f;
}

Figure thinking(int i) {
    Figure f;
    f.right = raised(74, 86);
    f.tilt = -7;
    f.look = QPointF(-0.8, -0.9);
    f.mouth = Mouth::small;
    // Integer division adds a bubble every second frame: 0, 1, 1, 2, 2, 3, 3, and the cap holds
    // frame 7 at 3 where the sum would give 4.
    f.bubbles = std::min(3, (i + 1) / 2);
    f.rightEar = i == 5 ? 12 : 0;
    f.tail = 5 * wave(i, 8);
    return f;
}

Figure lookDown(int i) {
    Figure f;
    f.head = QPointF(0, i == 0 ? 2 : 4);
    f.nod = i == 0 ? 0.5 : 1;
    f.look = QPointF(0.1, i == 0 ? 0.5 : 1);
    f.mouth = Mouth::small;
    f.leftEar = f.rightEar = i == 0 ? 0 : -4;
    // Added to the droop set just above, so it must come after it: in frame 2 the right ear stands
    // at -4 + 12 = 8 while the left stays at -4.
    f.rightEar += i == 2 ? 12 : 0;
    return f;
}

Figure pointDown(int i) {
    Figure f;
    f.head = QPointF(2, 4);
    f.tilt = 6;
    f.nod = 0.7;
    f.look = QPointF(0.7, 1);
    // The paw overshoots in frame 2 and draws back in frame 3, and the mouth opens only at that
    // farthest point.
    const QPointF paws[] = {{92, 100}, {98, 106}, {103, 110}, {99, 107}};
    f.right = raised(paws[i].x(), paws[i].y(), Paw::point, 1, 70);
    f.mouth = i == 2 ? Mouth::open : Mouth::smile;
    return f;
}

Figure pointAtYou(int i) {
    Figure f;
    // The paw grows from 0.8 to 1.2 as it moves in front of the body, which makes it seem to come
    // toward the viewer.
    const QPointF paws[] = {{86, 96}, {81, 90}, {77, 86}, {76, 85}};
    const double sizes[] = {0.8, 1.0, 1.15, 1.2};
    f.right = raised(paws[i].x(), paws[i].y(), Paw::front, sizes[i]);
    f.tilt = i >= 2 ? 5 : 0;
    if (i == 3) {
        f.leftEye = Eyes::happy;
        f.mouth = Mouth::grin;
    }
    return f;
}

Figure knock(int i) {
    Figure f;
    const QPointF paws[] = {{88, 94}, {82, 86}, {77, 80}, {82, 86}, {77, 80}};
    const double sizes[] = {0.85, 1.0, 1.22, 1.0, 1.22};
    f.right = raised(paws[i].x(), paws[i].y(), Paw::front, sizes[i]);
    // The same frames are listed as this clip's contacts in clips(), and are where the paw is
    // largest. Change all three together.
    f.impact = i == 2 || i == 4;
    f.leftEye = f.rightEye = Eyes::wide;
    f.leftEar = f.rightEar = -6;
    f.mouth = f.impact ? Mouth::open : Mouth::small;
    f.lean = f.impact ? 2 : 0;
    return f;
}

Figure sleep(int i) {
    Figure f;
    f.stance = Stance::sleep;
    f.breath = i / 6.0;
    f.leftEye = f.rightEye = Eyes::closed;
    f.mouth = Mouth::small;
    f.leftEar = f.rightEar = 10;
    return f;
}

Figure waveHello(int i) {
    Figure f;
    const QPointF paws[] = {{98, 50}, {90, 40}, {106, 42}, {90, 40}, {106, 42}, {98, 48}};
    f.right = raised(paws[i].x(), paws[i].y());
    f.leftEye = f.rightEye = Eyes::happy;
    f.mouth = Mouth::grin;
    // Frames 0 and 5 bring the paw in and out. Between them odd frames have it at x = 90 and even
    // ones at x = 106, and the tilt and the sign of swish switch with it.
    f.tilt = i == 0 || i == 5 ? 3 : (i % 2 ? -4 : 5);
    f.swish = i == 0 || i == 5 ? 0 : (i % 2 ? -1 : 1);
    f.tail = 10 * wave(i, 6);
    return f;
}

Figure thumbsUp(int i) {
    Figure f;
    const QPointF paws[] = {{92, 92}, {98, 72}, {98, 68}, {98, 68}, {98, 68}};
    f.right = raised(paws[i].x(), paws[i].y(), i == 0 ? Paw::plain : Paw::thumb);
    f.mouth = i == 0 ? Mouth::smile : Mouth::grin;
    if (i >= 2) f.leftEye = Eyes::happy;
    // Runs only in the last two frames, giving 0 and then 0.5.
    if (i >= 3) f.sparkle = (i - 3) / 2.0;
    f.tilt = i >= 1 ? 4 : 0;
    return f;
}

Figure celebrate(int i) {
    Figure f;
    const double lift[] = {0, -4, -10, -12, -8, 0, 0, 0};
    const double squash[] = {0.9, 1.06, 1.04, 1.0, 1.04, 0.9, 1.03, 1.0};
    f.offset = QPointF(0, lift[i]);
    f.squash = squash[i];
    f.leftEye = f.rightEye = Eyes::happy;
    f.mouth = Mouth::grin;
    // Frames 0 and 5 are the crouches before the jump and at landing, both squashed to 0.9, so the
    // arms stay at rest there.
    if (i != 0 && i != 5) {
        const double spread = i % 2 ? 0 : 4;
        f.left = raised(30 - spread, 44 + spread);
        f.right = raised(98 + spread, 44 + spread);
    }
    f.leftEar = f.rightEar = i >= 1 && i <= 4 ? -6 : 0;
    // Starts at 0 in frame 1 and reaches 6/7 in the last frame, so the confetti is still in flight
    // when the clip ends.
    if (i >= 1) f.confetti = (i - 1) / 7.0;
    f.tail = 14 * wave(i, 8);
    return f;
}

Figure shrug(int i) {
    Figure f;
    if (i == 0) return f;
    f.squash = 1.04;
    f.left = raised(28, 86);
    f.right = raised(100, 86);
    f.mouth = Mouth::flat;
    f.leftEye = f.rightEye = Eyes::half;
    f.tilt = i >= 2 ? 10 : 4;
    f.leftEar = i == 3 ? 14 : 6;
    f.rightEar = 6;
    f.look = QPointF(0.3, 0);
    return f;
}

Figure wipe(int i) {
    Figure f;
    // With y below, the cloth follows an ellipse: x swings about 19 either side of 64, and y goes
    // from 96 in frame 0 to 104 in frame 3.
    const double x = 64 + 22 * wave(i, 6);
    const double y = 100 - 4 * std::cos(2 * pi * i / 6);
    f.right = raised(x, y, Paw::cloth);
    // The cosine is the slope of the sine that drives x, so its sign tells which way the cloth is
    // moving: 1 to the right, -1 to the left.
    f.swish = std::cos(2 * pi * i / 6) > 0 ? 1 : -1;
    f.look = QPointF((x - 64) / 26, 0.6);
    f.mouth = Mouth::small;
    f.tail = 6 * wave(i, 6);
    return f;
}

// The announcement: ears up, a paw raised, a bright mark.
Figure announceBase() {
    // The pose the three announce clips share: announce ends on it, announceLoop starts from it
    // and announceEnd leaves it. A change here keeps their joins matched, but announce repeats the
    // paw position (100, 48) in its own last entry.
    Figure f;
    f.leftEar = f.rightEar = -8;
    f.leftEye = f.rightEye = Eyes::wide;
    f.mouth = Mouth::open;
    f.mark = Mark::exclaim;
    f.right = raised(100, 48);
    return f;
}

Figure announce(int i) {
    Figure f = announceBase();
    const QPointF paws[] = {{90, 90}, {96, 68}, {100, 52}, {100, 48}};
    // The mark pops in past its full size and settles at 1.0, where announceLoop takes over.
    const double scales[] = {0.45, 1.2, 1.06, 1.0};
    f.right = raised(paws[i].x(), paws[i].y());
    f.markScale = scales[i];
    f.squash = i == 0 ? 0.95 : (i == 1 ? 1.05 : 1.0);
    if (i == 0) f.mouth = Mouth::small;
    return f;
}

Figure announceLoop(int i) {
    Figure f = announceBase();
    // Frame 0 is the untouched base pose, the one clips() lists under rests.
    if (i == 0) return f;
    f.right = raised(100 + 4 * wave(i, 6), 48 - 3 * std::fabs(wave(i, 6)));
    // The absolute value of a three-frame wave gives two hops per loop, up about 2.2 in frames 1,
    // 2, 4 and 5 and down in 0 and 3, while the paw and mark sway once.
    f.offset = QPointF(0, -2.5 * std::fabs(wave(i, 3)));
    f.markScale = 1 + 0.08 * std::fabs(wave(i, 3));
    f.markTilt = 8 * wave(i, 6);
    f.tail = 10 * wave(i, 6);
    return f;
}

Figure announceEnd(int i) {
    Figure f = announceBase();
    const QPointF paws[] = {{96, 64}, {90, 86}};
    if (i < 2) {
        f.right = raised(paws[i].x(), paws[i].y());
        f.markScale = i == 0 ? 0.7 : 0.35;
        f.leftEar = f.rightEar = i == 0 ? -4 : 0;
        f.leftEye = f.rightEye = Eyes::open;
        f.mouth = Mouth::smile;
        return f;
    }
    // The last frame is a default Figure with no mark or raised paw, the same one shrug starts
    // from.
    return Figure{};
}

// The urgent question: both paws together, head tilted, a question mark.
Figure askBase() {
    // Shared by ask, askLoop and askEnd in the same way as announceBase, so that each clip joins
    // the next.
    Figure f;
    f.leftEar = f.rightEar = -8;
    f.leftEye = f.rightEye = Eyes::wide;
    f.mouth = Mouth::open;
    f.mark = Mark::question;
    f.tilt = 8;
    f.left = raised(54, 86);
    f.right = raised(74, 86);
    return f;
}

Figure ask(int i) {
    Figure f = askBase();
    const double scales[] = {0.45, 1.2, 1.06, 1.0};
    f.markScale = scales[i];
    f.squash = i == 0 ? 0.95 : (i == 1 ? 1.05 : 1.0);
    if (i == 0) {
        // The paws start at rest, come up apart at x = 50 and 78 in frame 1, and meet at the
        // base's 54 and 74 from frame 2.
        f.left = f.right = Arm{};
        f.tilt = 3;
        f.mouth = Mouth::small;
    }
    if (i == 1) {
        f.left = raised(50, 94);
        f.right = raised(78, 94);
    }
    return f;
}

Figure askLoop(int i) {
    Figure f = askBase();
    if (i == 0) return f;
    f.offset = QPointF(0, -2 * std::fabs(wave(i, 3)));
    // The paws rise in the same frames as the body's hop, by up to about 2.6.
    f.left = raised(54, 86 - 3 * std::fabs(wave(i, 3)));
    f.right = raised(74, 86 - 3 * std::fabs(wave(i, 3)));
    f.markTilt = 10 * wave(i, 6);
    f.markScale = 1 + 0.06 * std::fabs(wave(i, 3));
    f.tilt = 8 - 3 * std::fabs(wave(i, 6));
    return f;
}

Figure askEnd(int i) {
    Figure f = askBase();
    if (i < 2) {
        f.markScale = i == 0 ? 0.7 : 0.35;
        f.tilt = i == 0 ? 5 : 2;
        f.leftEye = f.rightEye = Eyes::open;
        f.mouth = Mouth::smile;
        // The paws drop one frame before the mark disappears, which happens in frame 2.
        if (i == 1) f.left = f.right = Arm{};
        return f;
    }
    return Figure{};
}

// The order here is the order in pack.json and on the preview pages. The list is static because
// main keeps pointers to its rows. A row's frame count must match what its pose function can
// index.
const std::vector<Clip>& clips() {
    static const std::vector<Clip> list = {
        {"idle", 4, 4, true, {}, {}, false, idle},
        {"blink", 4, 12, false, {}, {}, false, blink},
        {"walk", 6, 8, true, {}, {0, 3}, true, walk},
        {"typing", 6, 8, true, {}, {}, false, typing},
        {"thinking", 8, 8, false, {}, {}, false, thinking},
        {"lookDown", 4, 8, false, {}, {}, false, lookDown},
        {"pointDown", 4, 8, false, {}, {}, false, pointDown},
        {"pointAtYou", 4, 8, false, {}, {}, false, pointAtYou},
        {"knock", 5, 10, false, {}, {2, 4}, false, knock},
        {"sleep", 6, 3, true, {}, {}, false, sleep},
        {"wave", 6, 10, false, {}, {}, false, waveHello},
        {"thumbsUp", 5, 8, false, {}, {}, false, thumbsUp},
        {"celebrate", 8, 10, false, {}, {}, false, celebrate},
        {"shrug", 4, 8, false, {}, {}, false, shrug},
        {"wipe", 6, 10, true, {}, {}, false, wipe},
        {"announce", 4, 8, false, {}, {}, false, announce},
        {"announceLoop", 6, 6, true, std::vector<int>{0}, {}, false, announceLoop},
        {"announceEnd", 3, 10, false, {}, {}, false, announceEnd},
        {"ask", 4, 8, false, {}, {}, false, ask},
        {"askLoop", 6, 6, true, std::vector<int>{0}, {}, false, askLoop},
        {"askEnd", 3, 10, false, {}, {}, false, askEnd},
    };
    return list;
}

QImage sheet(const Clip& clip) {
    QImage image(clip.frames * frameSize, frameSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int i = 0; i < clip.frames; ++i) {
        painter.save();
        painter.translate(i * frameSize, 0);
        // Set after the move and before the scaling, so the rectangle is in sheet pixels and
        // covers just this frame. Without it a raised paw or confetti could spill into the
        // neighbouring frame.
        painter.setClipRect(QRectF(0, 0, frameSize, frameSize));
        painter.scale(frameSize / frameUnits, frameSize / frameUnits);
        drawCat(painter, clip.pose(i));
        painter.restore();
    }
    return image;
}

QImage preview(const std::vector<std::pair<const Clip*, QImage>>& sheets) {
    constexpr int small = 24;
    constexpr int rowHeight = frameSize + 8;
    int widest = 0;
    for (const auto& [clip, image] : sheets) widest = std::max(widest, clip->frames);
    // Sized for the longest clip on the page, so the small frames line up in one column area. With
    // 8 frames that is 1024 + 240 + 24 = 1288 pixels wide, and seven clips make it 952 high.
    QImage out(widest * frameSize + widest * (small + 6) + 24, static_cast<int>(sheets.size()) * rowHeight,
               QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(0x14, 0x14, 0x16));
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    int y = 0;
    for (const auto& [clip, image] : sheets) {
        painter.drawImage(0, y + 4, image);
        for (int i = 0; i < clip->frames; ++i) {
            // Cut out before scaling, so that smoothing can't mix in pixels from the next frame.
            const QImage frame = image.copy(i * frameSize, 0, frameSize, frameSize)
                                     .scaled(small, small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            painter.fillRect(widest * frameSize + 12 + i * (small + 6), y + 4, small, small, Qt::black);
            painter.drawImage(widest * frameSize + 12 + i * (small + 6), y + 4, frame);
        }
        y += rowHeight;
    }
    return out;
}

}  // namespace

// Returns 2 for a missing folder argument and 1 when a sheet or preview page can't be saved.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pindle_make_tov OUTPUT_FOLDER [--preview FILE.png]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    // The ordered variant keeps keys as inserted, so the clips are written in table order.
    nlohmann::ordered_json pack = {{"name", "Tov"}, {"frameSize", frameSize}, {"clips", nlohmann::ordered_json::object()}};
    std::vector<std::pair<const Clip*, QImage>> sheets;
    for (const Clip& clip : clips()) {
        const QImage image = sheet(clip);
        const std::string file = clip.name + ".png";
        // PNG is lossless, and quality 0 asks Qt for the strongest compression, not for a poorer
        // image.
        if (!image.save(QString::fromStdString((folder / file).string()), "PNG", 0)) {
            std::fprintf(stderr, "pindle_make_tov: cannot write %s\n", file.c_str());
            return 1;
        }
        nlohmann::ordered_json entry = {{"file", file}, {"frames", clip.frames}, {"fps", clip.fps}, {"loop", clip.loop}};
        if (!clip.contacts.empty()) entry["contacts"] = clip.contacts;
        if (clip.mirrorable) entry["mirrorable"] = true;
        if (clip.rests) entry["rests"] = *clip.rests;
        pack["clips"][clip.name] = entry;
        // The pointer stays valid because the list is static, and QImage shares its pixels, so the
        // copy is cheap.
        sheets.emplace_back(&clip, image);
    }
    // Written after every sheet has been saved: an earlier failure returns before reaching this.
    // The temporary stream closes the file at the end of the statement.
    std::ofstream(folder / "pack.json") << pack.dump(2) << "\n";

    // The preview comes in pages of seven clips: FILE-1.png, FILE-2.png, …
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::string(argv[i]) != "--preview") continue;
        // Drops the extension so the page number can go before it: out/tov.png becomes
        // out/tov-1.png.
        const std::string base = std::filesystem::path(argv[i + 1]).replace_extension().string();
        // The 21 clips make three pages; the min below keeps a shorter last page within the list.
        for (std::size_t first = 0, page = 1; first < sheets.size(); first += 7, ++page) {
            const std::vector<std::pair<const Clip*, QImage>> part(
                sheets.begin() + static_cast<long>(first),
                sheets.begin() + static_cast<long>(std::min(first + 7, sheets.size())));
            if (!preview(part).save(QString::fromStdString(base + "-" + std::to_string(page) + ".png"))) return 1;
        }
    }
    std::printf("pindle_make_tov: %zu clips in %s\n", clips().size(), folder.c_str());
    return 0;
}
