#include "ui/PanelAccessibility.h"

#include <algorithm>
#include <map>
#include <optional>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace pindle {

namespace {

class SurfaceInterface;

PanelAccessibility::Listener& listener() {
    static PanelAccessibility::Listener told = &QAccessible::updateAccessibility;
    return told;
}

// The surfaces assistive tools have asked about: only they have listeners to tell.
std::map<const QWidget*, SurfaceInterface*>& asked() {
    static std::map<const QWidget*, SurfaceInterface*> surfaces;
    return surfaces;
}

QAccessible::Role roleOf(Accessible::Role role) {
    switch (role) {
        case Accessible::Role::text: return QAccessible::StaticText;
        case Accessible::Role::heading: return QAccessible::Heading;
        case Accessible::Role::image: return QAccessible::Graphic;
        case Accessible::Role::button: return QAccessible::Button;
    }
    return QAccessible::StaticText;
}

// One drawn element: no object of its own, owned by the accessibility cache and dropped by
// its surface when the element goes.
class ElementInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ElementInterface(SurfaceInterface& surface, PlacedElement element)
        : surface_(surface), element_(std::move(element)) {}

    void set(PlacedElement element) { element_ = std::move(element); }
    const PlacedElement& element() const { return element_; }

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return element_.accessible.name;
        if (t == QAccessible::Description) return element_.accessible.hint;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return roleOf(element_.accessible.role); }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = element_.accessible.role != Accessible::Role::button;
        s.disabled = !element_.accessible.enabled;
        if (const std::optional<bool> on = element_.accessible.checked) {
            s.checkable = true;
            s.checked = *on;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && element_.accessible.role == Accessible::Role::button)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (element_.accessible.role != Accessible::Role::button) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    SurfaceInterface& surface_;
    PlacedElement element_;
};

// The widget itself: its child widgets first, then the elements it drew.
class SurfaceInterface : public QAccessibleWidget {
public:
    SurfaceInterface(QWidget* widget, AccessibleSurface& surface)
        : QAccessibleWidget(widget, QAccessible::Grouping), surface_(surface), widget_(widget) {
        asked()[widget] = this;
    }

    ~SurfaceInterface() override {
        asked().erase(widget_);
        for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    }

    QWidget* view() const { return widget(); }
    AccessibleSurface& surface() const { return surface_; }

    int childCount() const override {
        refresh();
        return QAccessibleWidget::childCount() + static_cast<int>(ids_.size());
    }

    QAccessibleInterface* child(int index) const override {
        refresh();
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) return QAccessibleWidget::child(index);
        const auto i = static_cast<std::size_t>(index - widgets);
        return i < ids_.size() ? QAccessible::accessibleInterface(ids_[i]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        refresh();
        for (std::size_t i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == child)
                return QAccessibleWidget::childCount() + static_cast<int>(i);
        return QAccessibleWidget::indexOfChild(child);
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        refresh();
        // The front element under the point, unless a child widget lies there.
        // (The base class would look through the elements too, and find the back one first.)
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* own = QAccessibleWidget::child(i);
            if (own && !own->state().invisible && own->rect().contains(x, y)) return own;
        }
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        for (auto i = ids_.size(); i-- > 0;) {
            QAccessibleInterface* element = QAccessible::accessibleInterface(ids_[i]);
            if (element && static_cast<ElementInterface*>(element)->element().rect.contains(local)) return element;
        }
        return nullptr;
    }

    // Reads the elements again, keeping each button's interface while it shows, wherever it
    // moved in the list, and each other place's while its role stays: an interface a tool has
    // read never turns into another button, and one it rests on outlives its neighbours. Once
    // listeners know the elements, they are told of each one that comes or goes: the bridge
    // announces a child added or removed only then, and a removed one only while it still is.
    // The bridge asks about the view while it is told: it then finds the elements as they are
    // being changed, not read again under it.
    void refresh() const {
        if (refreshing_) return;
        refreshing_ = true;
        std::vector<PlacedElement> now = surface_.accessibleElements();
        auto* self = const_cast<SurfaceInterface*>(this);
        std::vector<QAccessible::Id> created;
        auto add = [&](PlacedElement element) {
            const QAccessible::Id id =
                QAccessible::registerAccessibleInterface(new ElementInterface(*self, std::move(element)));
            created.push_back(id);
            return id;
        };
        auto drop = [&](QAccessible::Id id) {
            if (announcedOnce_) tell(id, QAccessible::ObjectDestroyed);
            QAccessible::deleteAccessibleInterface(id);
        };
        const auto elementOf = [](QAccessible::Id id) {
            return static_cast<ElementInterface*>(QAccessible::accessibleInterface(id));
        };
        std::vector<bool> kept(ids_.size(), false);
        const auto keeps = [&](std::size_t j, const PlacedElement& e, bool anywhere) {
            const ElementInterface* was = kept[j] ? nullptr : elementOf(ids_[j]);
            if (!was || was->element().accessible.role != e.accessible.role || was->element().button != e.button)
                return false;
            return anywhere ? !e.button.empty() : true;
        };
        std::vector<QAccessible::Id> next;
        for (std::size_t i = 0; i < now.size(); ++i) {
            std::optional<std::size_t> same;
            if (i < ids_.size() && keeps(i, now[i], false)) same = i;
            for (std::size_t j = 0; !same && j < ids_.size(); ++j)
                if (keeps(j, now[i], true)) same = j;
            if (same) {
                kept[*same] = true;
                elementOf(ids_[*same])->set(std::move(now[i]));
                next.push_back(ids_[*same]);
            } else {
                next.push_back(add(std::move(now[i])));
            }
        }
        for (std::size_t j = 0; j < ids_.size(); ++j)
            if (!kept[j]) drop(ids_[j]);
        ids_ = std::move(next);
        // Listeners learn of the first elements by asking for them.
        if (announcedOnce_)
            for (QAccessible::Id id : created) tell(id, QAccessible::ObjectCreated);
        else
            announced_ = current();
        announcedOnce_ = true;
        refreshing_ = false;
    }

    static void tell(QAccessible::Id id, QAccessible::Event type) {
        if (QAccessibleInterface* element = QAccessible::accessibleInterface(id)) {
            QAccessibleEvent event(element, type);
            listener()(&event);
        }
    }

    std::vector<std::pair<QAccessible::Id, Accessible>> current() const {
        std::vector<std::pair<QAccessible::Id, Accessible>> out;
        for (QAccessible::Id id : ids_)
            out.emplace_back(id, static_cast<ElementInterface*>(QAccessible::accessibleInterface(id))->element().accessible);
        return out;
    }

    // Tells listeners what changed since they were last told: elements come, go or change
    // role (the children are reordered), or a label or whether it can be pressed changes in place.
    void announce() {
        refresh();
        std::vector<std::pair<QAccessible::Id, Accessible>> now = current();
        bool reordered = now.size() != announced_.size();
        std::vector<QAccessible::Id> renamed, restated;
        for (std::size_t i = 0; i < now.size(); ++i) {
            const auto& [id, element] = now[i];
            if (i < announced_.size() && announced_[i].first != id) reordered = true;
            const auto was = std::find_if(announced_.begin(), announced_.end(),
                                          [id = id](const auto& seen) { return seen.first == id; });
            if (was == announced_.end()) continue;
            if (element.role != was->second.role) {
                reordered = true;
                continue;
            }
            if (element.name != was->second.name || element.hint != was->second.hint) renamed.push_back(id);
            if (element.enabled != was->second.enabled) restated.push_back(id);
        }
        announced_ = std::move(now);
        if (reordered) {
            QAccessibleEvent event(widget(), QAccessible::ObjectReorder);
            listener()(&event);
        }
        for (QAccessible::Id id : renamed) {
            QAccessibleEvent event(QAccessible::accessibleInterface(id), QAccessible::NameChanged);
            listener()(&event);
        }
        for (QAccessible::Id id : restated) {
            QAccessible::State changed;
            changed.disabled = true;
            QAccessibleStateChangeEvent event(QAccessible::accessibleInterface(id), changed);
            listener()(&event);
        }
    }

private:
    AccessibleSurface& surface_;
    const QWidget* widget_;
    mutable std::vector<QAccessible::Id> ids_;
    mutable std::vector<std::pair<QAccessible::Id, Accessible>> announced_;
    mutable bool announcedOnce_ = false;
    mutable bool refreshing_ = false;
};

bool ElementInterface::isValid() const { return surface_.isValid(); }

QWindow* ElementInterface::window() const { return surface_.window(); }

QAccessibleInterface* ElementInterface::parent() const { return &surface_; }

QRect ElementInterface::rect() const {
    const QRectF r = element_.rect;
    return QRect(surface_.view()->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
}

void ElementInterface::doAction(const QString& name) {
    if (name != pressAction() || element_.accessible.role != Accessible::Role::button) return;
    // Pressing may rebuild the surface's elements, this one among them.
    const PlacedElement pressed = element_;
    surface_.surface().press(pressed);
}

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    auto* surface = dynamic_cast<AccessibleSurface*>(object);
    if (!widget || !surface) return nullptr;
    return new SurfaceInterface(widget, *surface);
}

}  // namespace

namespace PanelAccessibility {

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void setListener(Listener told) { listener() = told ? told : &QAccessible::updateAccessibility; }

void contentChanged(QWidget* widget) {
    const auto found = asked().find(widget);
    if (found != asked().end()) found->second->announce();
}

}  // namespace PanelAccessibility

}  // namespace pindle
