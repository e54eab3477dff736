#pragma once
#include <filesystem>
#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

#include "ui/Symbols.h"

namespace pindle {

// A few plain lines on what the installed hooks are, when they run, what they see, where
// their data goes, what they never do and how to undo them; shown beside the hook
// installation in the settings.
namespace HookFacts {

struct Fact {
    std::string_view symbol;
    QString title;
    QString text;
};

inline const QString introduction = QStringLiteral(
    "Hook, ajanın belli anlarda çalıştırdığı küçük bir komuttur. Pindle bu sayede ekranını izlemeden "
    "haber alır.");
const std::vector<Fact>& all();

// The space between the blocks of the view and the width of its symbol column, for a base font
// size `size`.
inline double spacing(double size) { return 0.85 * size; }
inline constexpr double symbolColumn = 18;

// Shows the files of `items` that exist, in order, in the desktop's file manager; `show` is
// asked even when none is left.
void revealInFileManager(const std::vector<std::filesystem::path>& items,
                         const std::function<void(const std::vector<std::filesystem::path>&)>& show);

}  // namespace HookFacts

// The facts as a block of wrapping text at base font size `size`.
class HookFactsView : public QWidget {
    Q_OBJECT

public:
    explicit HookFactsView(double size, QWidget* parent = nullptr);
};

}  // namespace pindle
