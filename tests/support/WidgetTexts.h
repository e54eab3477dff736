#pragma once
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

namespace pindle::test {

// Every text a person may read or hear in `root` and the widgets under it, shown or not:
// labels, buttons, fields, choices, group titles, tool tips, window titles, their actions, and
// what assistive tools are told of each.
inline QStringList widgetTexts(QWidget& root) {
    QStringList texts;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        texts << widget->windowTitle() << widget->toolTip() << widget->accessibleName()
              << widget->accessibleDescription();
        if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
        if (auto* field = qobject_cast<QLineEdit*>(widget)) texts << field->text() << field->placeholderText();
        if (auto* group = qobject_cast<QGroupBox*>(widget)) texts << group->title();
        if (auto* choices = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < choices->count(); ++i) texts << choices->itemText(i);
        for (QAction* action : widget->actions()) texts << action->text() << action->toolTip();
        if (QAccessibleInterface* told = QAccessible::queryAccessibleInterface(widget))
            texts << told->text(QAccessible::Name) << told->text(QAccessible::Description);
    }
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts;
}

}  // namespace pindle::test
