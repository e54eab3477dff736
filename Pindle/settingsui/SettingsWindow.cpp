/*
 * Builds the fixed-size settings window, with a sidebar of checkable rows beside a scroll area
 * that holds the chosen pane. A click sets the pane on the route; the route's signal and the click
 * itself both end in showPane, which marks the row and swaps the page. Each page opens with a
 * message line fed by the settings' write fault. Showing, closing, activation and exposure are
 * passed on to the route, and a showing first rescans the installed providers, which can rebuild
 * the Limits pane.
 */
#include "settingsui/SettingsWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/SystemColours.h"
#include "ui/TextStyle.h"
#include "settingsui/AboutPane.h"
#include "settingsui/AgentsPane.h"
#include "settingsui/AppMark.h"
#include "settingsui/EverydayPanes.h"
#include "settingsui/LimitSettingsSection.h"
#include "settingsui/PetPane.h"
#include "settings/Settings.h"
#include "settingsui/SettingsBadge.h"
#include "settingsui/SettingsForm.h"

namespace pindle {

namespace {

constexpr double badgeSize = 22;
constexpr double titleSize = 13;

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

}  // namespace

// Checkable, so the checked state doubles as the "selected" look in paintEvent. Tab focus alone
// means a mouse press does not take the keyboard focus.
SettingsPaneRow::SettingsPaneRow(SettingsPane pane, QWidget* parent) : QAbstractButton(parent), pane_(pane) {
    setCheckable(true);
    setText(SettingsPanes::info(pane).title);
    setAccessibleName(text());
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// 214 − 20 = 194 wide: the sidebar less its list's margins of 10 on either side.
QSize SettingsPaneRow::sizeHint() const { return {SettingsWindow::sidebarWidth - 20, static_cast<int>(height)}; }

// Works from its arguments alone, so a row can be drawn without a widget. The order of the layers
// is the order of painting: backing, badge, title.
std::vector<Layer> SettingsPaneRow::layers(SettingsPane pane, bool selected, double width, const QPalette& palette) {
    const SettingsPanes::Info& info = SettingsPanes::info(pane);
    std::vector<Layer> layers;
    if (selected) {
        PaintOp back;
        back.path.addRoundedRect(QRectF(0, 0, width, height), 7, 7);
        back.brush = withAlpha(palette.color(QPalette::Highlight), 0.9);
        layers.emplace_back("selection", 1, QTransform(), std::vector<PaintOp>{back});
    }
    // Padded 8 across and 5 down; badge, 9 apart, then the title.
    layers.push_back(SettingsBadge::layers(SettingsBadge::symbolFor(pane), info.tint, badgeSize).front());
    // The badge's top lands at (32 − 22) / 2 = 5.
    layers.back().transform = QTransform::fromTranslate(8, (height - badgeSize) / 2);
    PaintOp title;
    title.kind = PaintOp::Kind::text;
    title.runs = {TextRun{info.title, titleSize, 400,
                          selected ? QColor(Qt::white) : palette.color(QPalette::WindowText), 0}};
    // 8 + 22 + 9 = 39 across and 16 + 13 × 0.36 = 20.68 down, a little below the row's middle.
    title.origin = QPointF(8 + badgeSize + 9, height / 2 + titleSize * 0.36);
    layers.emplace_back("title", 1, QTransform(), std::vector<PaintOp>{title});
    return layers;
}

void SettingsPaneRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DisplayList list;
    list.layers = layers(pane_, isChecked(), width(), palette());
    paintDisplayList(painter, list);
}

// The services are moved into the member first, so the body must read services_ and not the
// emptied parameter. The title and the scroll area start without a parent and get one when the
// detail layout takes them in.
SettingsWindow::SettingsWindow(SettingsServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      services_(std::move(services)), title_(plainLabel({})), scroll_(new QScrollArea) {
    setWindowTitle(QStringLiteral("Pindle Ayarları"));
    // Closing only hides the window: the pane, the rows and the connections are still there at the
    // next showing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(defaultSize);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The sidebar.
    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(sidebarWidth);
    sidebar->setBackgroundRole(QPalette::AlternateBase);
    sidebar->setAutoFillBackground(true);
    auto* list = new QVBoxLayout(sidebar);
    list->setContentsMargins(10, 0, 10, 0);
    list->setSpacing(2);
    auto* header = new IdentityHeader(IdentityHeader::Size::sidebar, services_.icon, services_.settings,
                                      [characters = services_.characters] {
                                          // The characters may be null; the header then gets an
                                          // empty list of packs.
                                          return characters ? characters->packs() : std::vector<PackInfo>{};
                                      },
                                      sidebar);
    list->addWidget(header);
    for (const SettingsPanes::Info& info : SettingsPanes::all()) {
        auto* row = new SettingsPaneRow(info.pane, sidebar);
        // A checkable button has already toggled itself when clicked arrives, so pressing the
        // checked row would leave it unchecked. The direct call to showPane sets the marks again;
        // if the route's signal has shown the pane by then, that is all it does.
        connect(row, &SettingsPaneRow::clicked, this, [this, pane = info.pane] {
            services_.route.setPane(pane);
            // A press on the row already shown keeps it chosen.
            showPane(services_.route.pane());
        });
        rows_.push_back(row);
        list->addWidget(row);
    }
    list->addStretch(1);
    root->addWidget(sidebar);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, withAlpha(palette().color(QPalette::WindowText), 0.08));
    divider->setPalette(line);
    root->addWidget(divider);

    // The detail area.
    auto* detail = new QWidget(this);
    auto* stack = new QVBoxLayout(detail);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    QFont heading = title_->font();
    heading.setPixelSize(20);
    heading.setWeight(QFont::Bold);
    title_->setFont(heading);
    title_->setContentsMargins(28, 24, 28, 2);
    stack->addWidget(title_);
    // The page takes the viewport's width, so with the horizontal bar off a long pane scrolls only
    // up and down.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack->addWidget(scroll_, 1);
    root->addWidget(detail, 1);

    connect(&services_.route, &SettingsRoute::paneChanged, this, &SettingsWindow::showPane);
    connect(&services_.settings, &Settings::writeFaultChanged, this, &SettingsWindow::showWriteFault);
    // The first page is built here, while installed_ is still empty, as the scan waits for
    // showEvent. If this is the Limits pane, the first scan that finds a provider builds it again.
    showPane(services_.route.pane());
}

// An empty fault hides the line, and the layout then gives it no room. Before the first page there
// is no line to fill.
void SettingsWindow::showWriteFault() {
    if (!message_) return;
    message_->setText(services_.settings.writeFault());
    message_->setVisible(!message_->text().isEmpty());
}

SettingsPaneRow* SettingsWindow::row(SettingsPane pane) const {
    for (SettingsPaneRow* row : rows_)
        if (row->pane() == pane) return row;
    return nullptr;
}

// The marks are set before the early return, so they are right even when the page stays. The page
// is kept only if the pane is the same and content_ is set; scanInstalled clears content_ to force
// a new one.
void SettingsWindow::showPane(SettingsPane pane) {
    for (SettingsPaneRow* row : rows_) row->setChecked(row->pane() == pane);
    if (content_ && pane == shown_) return;
    shown_ = pane;
    title_->setText(SettingsPanes::info(pane).title);
    // Built anew, so each pane reads the permissions and the login item again.
    auto* page = new QWidget;
    auto* margins = new QVBoxLayout(page);
    margins->setContentsMargins(28, 14, 28, 24);
    message_ = settingsNote({}, SystemColours::orange(), page);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    margins->addWidget(message_);
    // A change that could not be saved stays told on every pane until one is saved.
    showWriteFault();
    content_ = buildPane(pane);
    margins->addWidget(content_);
    // takeWidget hands the old page back to the caller, so it must be deleted here; the first time
    // it gives null, which delete accepts. content_ and message_ already point into the new page.
    delete scroll_->takeWidget();
    scroll_->setWidget(page);
}

// Returns a new widget without a parent, which showPane's layout takes over. The switch has no
// default; a value outside its cases gets an empty widget, so the result is never null.
QWidget* SettingsWindow::buildPane(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::general: return new GeneralPane(services_);
        case SettingsPane::notifications: return new NotificationsPane(services_);
        case SettingsPane::appearance: return new AppearancePane(services_);
        case SettingsPane::pet: return new PetPane(services_.settings, services_.characters);
        case SettingsPane::limits: {
            // The app's own section comes first and is given the providers of the latest scan.
            if (services_.limitSection) return services_.limitSection(installed_);
            // Without the app's facts (screen width, what each provider lacks) the section
            // still offers every choice over what is installed.
            LimitSettings::Facts facts;
            facts.installed = installed_;
            return new LimitSettingsSection(services_.settings, std::move(facts));
        }
        case SettingsPane::agents: return new AgentsPane(services_);
        case SettingsPane::about:
            return new AboutPane(services_.updates, services_.settings, services_.clock, services_.opener,
                                 services_.characters ? services_.characters->characters()
                                                      : std::filesystem::path(),
                                 QCoreApplication::applicationDirPath().toStdString(), services_.icon);
    }
    return new QWidget;
}

// Without a scanner the set stays as it was. The new set is stored before the pane is rebuilt,
// because buildPane reads installed_.
void SettingsWindow::scanInstalled() {
    if (!services_.scanInstalled) return;
    const std::set<Provider> found = services_.scanInstalled();
    const bool changed = found != installed_;
    installed_ = found;
    // The Limits pane lists what is installed.
    if (changed && shown_ == SettingsPane::limits && content_) {
        // Forgets the pane without deleting it: the old page still belongs to the scroll area
        // until showPane takes it out.
        content_ = nullptr;
        showPane(SettingsPane::limits);
    }
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scanInstalled();
    services_.route.windowBecameKey();
    // The native window need not exist before the first showing, so the filter is installed here,
    // and the flag keeps it to once.
    if (!watchingExposure_ && windowHandle()) {
        windowHandle()->installEventFilter(this);
        watchingExposure_ = true;
    }
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    services_.route.windowClosed();
    QWidget::closeEvent(event);
}

void SettingsWindow::changeEvent(QEvent* event) {
    // ActivationChange comes both when the window gains and when it loses activation; only the
    // gain is passed on.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) services_.route.windowBecameKey();
    QWidget::changeEvent(event);
}

// Expose events go to the QWindow and not to this widget, hence the filter. They are only watched:
// the base's answer lets them go on to the window.
bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    // Whether any of the window can be seen: the server exposes it or takes it away.
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        services_.route.occlusionChanged(windowHandle()->isExposed());
    return QWidget::eventFilter(watched, event);
}

}  // namespace pindle
