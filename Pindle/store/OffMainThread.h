#pragma once
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace pindle {

// Runs `work` on the shared thread pool, then `done(owner, result)` on the main thread, unless
// `owner` is gone by then. The weak pointer is only copied off the main thread and only looked
// at on it, and the result travels through the application object, which outlives every owner.
template <typename Owner, typename Work, typename Done>
void offMainThread(Owner* owner, Work work, Done done) {
    QPointer<Owner> weak(owner);
    (void)QtConcurrent::run([weak, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, done = std::move(done), result = std::move(result)]() mutable {
                if (Owner* alive = weak.data()) done(*alive, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace pindle
