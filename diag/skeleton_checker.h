#pragma once
// The skeleton checker: once per game step (a shown frame after which the
// game has read pad port 0) it reads the game's actor lists and joint data
// in guest memory and reports skeletons that break: numbers that are not
// numbers or are huge, joints that fly away, axes that blow up or collapse,
// bones that stretch or shrink. Each condition must hold on 3 steps in a row.

#include <cstdint>
#include <string>

class PS2Runtime;

namespace SkeletonChecker {

void enable();
void checkAll(PS2Runtime* runtime);
// The remote control's test words: "bone", "explode", and any other word
// (it passes "skeleton") asks for the list of records.
void testTrigger(const char* word, int32_t count);

uint64_t breakCount();
// The text of the last BROKEN line.
std::string lastBreak();

}  // namespace SkeletonChecker
