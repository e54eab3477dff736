#pragma once
#include <utility>

#include <QCoreApplication>

#include "platform/OffMainThread.h"

namespace pindle {

// Runs `work` on the thread pool and hands its result to `reply` on the main thread. For the
// setup's services, whose callers guard themselves against being gone by then.
template <typename Work, typename Reply>
void inBackground(Work work, Reply reply) {
    offMainThread(QCoreApplication::instance(), std::move(work),
                  [reply = std::move(reply)](QCoreApplication&, auto result) mutable {
                      reply(std::move(result));
                  });
}

}  // namespace pindle
