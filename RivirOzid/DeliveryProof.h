#pragma once
#include <string_view>

#include "RivirOzid/Agent.h"

// Confirms that a reply pasted into an agent's desktop app arrived: the reply stands as a user
// message in the session's transcript, and the app's window is on that session. Stateless.
namespace pindle::DeliveryProof {

// True when a line of the transcript is a user message whose text is exactly `text`
// (canonically equivalent forms count as equal; no trimming, no case folding). Only Claude
// Code and Codex transcripts carry such lines. Bytes cut inside a character still decode.
bool containsUser(std::string_view transcript, std::string_view text, Agent agent);

// True when a line of the transcript is the agent's own answer: a Claude Code "assistant" entry,
// or a Codex "response_item" whose payload has the role "assistant". Bytes cut inside a
// character cost at most the cut line.
bool containsAssistant(std::string_view transcript, Agent agent);

// True when one of the URL's path components, or the value of a query item named "session",
// is exactly `identity`. Text that is not a URL, and an empty identity, give false.
bool targetURL(std::string_view url, std::string_view identity);

}  // namespace pindle::DeliveryProof
