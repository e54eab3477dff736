#include "decisions/RealMessageSender.h"

namespace pindle {

void UnavailableRealMessageSender::send(std::string, Session, bool,
                                        std::function<void(SendOutcome)> done) {
    clock_.after(0, [done = std::move(done)] { done(SendOutcome::failed(noAccess)); });
}

}  // namespace pindle
