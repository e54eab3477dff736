#pragma once
#include <vector>

#include <QRectF>

#include "RivirOzid/Agent.h"
#include "ui/DisplayList.h"

// Our own marks for the four agents, drawn as vector shapes: a rounded tile in the agent's
// colour with a simple sign of ours on it (a prompt, a pair of braces, a lens, a rising
// arrow). They stand for the agents wherever the panel shows one, at any size.
namespace pindle::AgentMarks {

// The mark filling `box`, its tile rounded by `radius`.
std::vector<PaintOp> ops(Agent agent, const QRectF& box, double radius);
// The tile alone, for outlines and clips.
QPainterPath tile(const QRectF& box, double radius);

}  // namespace pindle::AgentMarks
