// The process's own action map, which the pad reads and the mouse look use,
// is built once before any test: the defaults, plus both wheel directions
// bound (to l2 and r2) so that the wheel's presses can be seen.

#include <gtest/gtest.h>

#include "input/input_map.h"
#include "tests/input/input_test_support.h"

namespace {

class ProcessMap : public ::testing::Environment {
public:
    void SetUp() override {
        const vektest::ScopedSwitches switches({{"VEK_KEYS", "l2=C,WHEEL_UP;r2=SPACE,WHEEL_DOWN"},
                                               {"VEK_PAD_BUTTONS", nullptr}, {"VEK_PAD_SWAP", nullptr},
                                               {"VEK_TOGGLE", nullptr},   {"VEK_MOUSE_LOOK", nullptr}});
        InputMap::get();
    }
};

const auto* const kProcessMap = ::testing::AddGlobalTestEnvironment(new ProcessMap);

}  // namespace
