// Where the head and the eyes are, in each reference space and under the pose the environment sets.
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "client.hpp"

namespace headset_test {
namespace {

// The expected quaternions and positions are written to seven digits, so differences down to 1e-4
// count as equal.
constexpr float tolerance = 1e-4f;

/// Head at (1, 1.5, -2), turned 90 degrees to the left and then 30 degrees down.
constexpr const char* turned_position = "1,1.5,-2";
// This is the same rotation as the constant `turned` below, given as the environment string.
constexpr const char* turned_orientation = "-0.1830127,0.6830127,0.1830127,0.6830127";

enum class Head { standard, turned };
/// VIEW, LOCAL and STAGE with the renderer's half turn about x, or without it.
enum class Space { view, local, stage, half_turn_view, half_turn_stage };

// Sets or removes only the head variables and the capture folder. For the standard head both head
// variables are removed, so the headset's defaults apply.
void configure(Head head) {
    unsetenv("SIMULATED_HEADSET_CAPTURE_DIR");
    if (head == Head::turned) {
        setenv("SIMULATED_HEADSET_HEAD_POSITION", turned_position, 1);
        setenv("SIMULATED_HEADSET_HEAD_ORIENTATION", turned_orientation, 1);
    } else {
        unsetenv("SIMULATED_HEADSET_HEAD_POSITION");
        unsetenv("SIMULATED_HEADSET_HEAD_ORIENTATION");
    }
}

// The two half-turn spaces belong to the client, which creates them in start(), so they are not
// added to `made` and the test never destroys them. The other three are created here with an
// identity pose and recorded in `made`, so that the test can destroy exactly those.
XrSpace space_of(Client& client, Space space, std::vector<XrSpace>& made) {
    switch (space) {
        case Space::half_turn_view:
            return client.view_space;
        case Space::half_turn_stage:
            return client.stage_space;
        default:
            break;
    }
    auto info = typed<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
    info.referenceSpaceType = space == Space::view    ? XR_REFERENCE_SPACE_TYPE_VIEW
                              : space == Space::local ? XR_REFERENCE_SPACE_TYPE_LOCAL
                                                      : XR_REFERENCE_SPACE_TYPE_STAGE;
    // An identity pose makes the space coincide with its reference space, so locating it locates
    // the reference space itself.
    info.poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}};
    XrSpace handle = XR_NULL_HANDLE;
    check(xrCreateReferenceSpace(client.session, &info, &handle), "xrCreateReferenceSpace");
    made.push_back(handle);
    return handle;
}

/// Equal poses, the quaternion up to its sign.
testing::AssertionResult same_pose(const XrPosef& actual, const XrPosef& expected) {
    const XrQuaternionf& a = actual.orientation;
    const XrQuaternionf& e = expected.orientation;
    // q and -q are the same rotation. When the dot product is negative the expected quaternion is
    // negated before comparing. For example, actual (0,0,0,-1) against expected (0,0,0,1) gives a
    // dot product of -1, so the comparison is made against (0,0,0,-1) and passes.
    const float sign = a.x * e.x + a.y * e.y + a.z * e.z + a.w * e.w < 0 ? -1.0f : 1.0f;
    const float differences[] = {a.x - sign * e.x,
                                 a.y - sign * e.y,
                                 a.z - sign * e.z,
                                 a.w - sign * e.w,
                                 actual.position.x - expected.position.x,
                                 actual.position.y - expected.position.y,
                                 actual.position.z - expected.position.z};
    for (float d : differences) {
        // Written as !(|d| <= tolerance) so that a NaN difference also fails; with a plain >
        // comparison a NaN would pass.
        if (!(std::fabs(d) <= tolerance)) {
            return testing::AssertionFailure()
                   << "orientation (" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                   << ") position (" << actual.position.x << ", " << actual.position.y << ", "
                   << actual.position.z << ")";
        }
    }
    return testing::AssertionSuccess();
}

struct ViewsCase {
    const char* name;
    Head head;
    Space space;
    XrPosef left;
    XrPosef right;
};

void PrintTo(const ViewsCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr XrQuaternionf turned = {-0.1830127f, 0.6830127f, 0.1830127f, 0.6830127f};
constexpr XrQuaternionf identity = {0, 0, 0, 1};
// A half turn about x: it maps (x, y, z) to (x, -y, -z).
constexpr XrQuaternionf half_turn = {1, 0, 0, 0};

// Each eye sits 0.0315 from the head along the head's own x axis. For the turned head in STAGE, a
// 90-degree turn left about y carries +x to -z. The pitch is about x and does not move that axis.
// So the left eye's offset of -0.0315 x becomes +0.0315 z, and -2 becomes -1.9685. The standing
// head is 1.6 above the floor, which the half turn shows as -1.6.
const ViewsCase views_cases[] = {
    // What the renderer asks for every frame.
    {"StandingHeadInTheRenderersStage",
     Head::standard,
     Space::half_turn_stage,
     {half_turn, {-0.0315f, -1.6f, 0}},
     {half_turn, {0.0315f, -1.6f, 0}}},
    {"TurnedHeadInStage",
     Head::turned,
     Space::stage,
     {turned, {1, 1.5f, -1.9685f}},
     {turned, {1, 1.5f, -2.0315f}}},
    {"TurnedHeadInTheRenderersStage",
     Head::turned,
     Space::half_turn_stage,
     {{0.6830127f, -0.1830127f, 0.6830127f, 0.1830127f}, {1, -1.5f, 1.9685f}},
     {{0.6830127f, -0.1830127f, 0.6830127f, 0.1830127f}, {1, -1.5f, 2.0315f}}},
    // LOCAL keeps the head's turn about the vertical but not its tilt.
    {"TurnedHeadInLocal",
     Head::turned,
     Space::local,
     {{-0.2588190f, 0, 0, 0.9659258f}, {-0.0315f, 0, 0}},
     {{-0.2588190f, 0, 0, 0.9659258f}, {0.0315f, 0, 0}}},
    {"TurnedHeadInView",
     Head::turned,
     Space::view,
     {identity, {-0.0315f, 0, 0}},
     {identity, {0.0315f, 0, 0}}},
};

class LocateViews : public testing::TestWithParam<ViewsCase> {};

TEST_P(LocateViews, PutsTheEyesBesideTheHead) {
    const ViewsCase& c = GetParam();
    configure(c.head);
    Client client;
    client.start();
    std::vector<XrSpace> made;
    auto info = typed<XrViewLocateInfo>(XR_TYPE_VIEW_LOCATE_INFO);
    info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    // The head pose comes from the environment, so any non-zero display time locates the same
    // pose.
    info.displayTime = 1;
    info.space = space_of(client, c.space, made);
    auto state = typed<XrViewState>(XR_TYPE_VIEW_STATE);
    // OpenXR output structures must carry their type before the call, so both elements are
    // pre-typed.
    std::vector<XrView> views(2, typed<XrView>(XR_TYPE_VIEW));
    uint32_t count = 0;
    ASSERT_EQ(xrLocateViews(client.session, &info, &state, 2, &count, views.data()), XR_SUCCESS);
    ASSERT_EQ(count, 2u);
    // All four flags must be set, meaning the simulated pose is both valid and tracked.
    EXPECT_EQ(state.viewStateFlags,
              XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                  XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT);
    EXPECT_TRUE(same_pose(views[0].pose, c.left));
    EXPECT_TRUE(same_pose(views[1].pose, c.right));
    // Each eye sees further to its own side, the two mirror images of each other.
    EXPECT_LT(views[0].fov.angleLeft, -views[0].fov.angleRight);
    // Exact equality means the two frusta are computed as exact mirror images, not just close
    // ones.
    EXPECT_EQ(views[0].fov.angleLeft, -views[1].fov.angleRight);
    EXPECT_EQ(views[0].fov.angleUp, views[1].fov.angleUp);
    EXPECT_EQ(views[0].fov.angleDown, views[1].fov.angleDown);
    // Only the spaces created by space_of are destroyed here; the client's own spaces are left to
    // the client.
    for (XrSpace space : made) {
        EXPECT_EQ(xrDestroySpace(space), XR_SUCCESS);
    }
}

// Test names come from the case names instead of parameter indices.
INSTANTIATE_TEST_SUITE_P(Headset, LocateViews, testing::ValuesIn(views_cases),
                         [](const testing::TestParamInfo<ViewsCase>& info) {
                             return info.param.name;
                         });

struct SpaceCase {
    const char* name;
    Space located;
    Space base;
    XrPosef expected;
};

void PrintTo(const SpaceCase& c, std::ostream* out) {
    *out << c.name;
}

// In LOCAL the head keeps only its 30-degree pitch, since the yaw lives in LOCAL itself.
// StageInLocal is the inverse of LocalInStage. R^-1 is -90 degrees about y, which maps (x, z) to
// (-z, x), so (1, 1.5, -2) becomes (2, 1.5, 1). Negated, this gives the position (-2, -1.5, -1).
const SpaceCase space_cases[] = {
    {"ViewInStage", Space::view, Space::stage, {turned, {1, 1.5f, -2}}},
    {"LocalInStage", Space::local, Space::stage, {{0, 0.7071068f, 0, 0.7071068f}, {1, 1.5f, -2}}},
    {"StageInLocal",
     Space::stage,
     Space::local,
     {{0, -0.7071068f, 0, 0.7071068f}, {-2, -1.5f, -1}}},
    {"ViewInLocal", Space::view, Space::local, {{-0.2588190f, 0, 0, 0.9659258f}, {0, 0, 0}}},
    {"RenderersViewInRenderersStage",
     Space::half_turn_view,
     Space::half_turn_stage,
     {{-0.1830127f, -0.6830127f, -0.1830127f, 0.6830127f}, {1, -1.5f, 2}}},
};

class LocateSpace : public testing::TestWithParam<SpaceCase> {};

TEST_P(LocateSpace, FollowsTheTurnedHead) {
    const SpaceCase& c = GetParam();
    // Every case here uses the turned head, so that both position and rotation enter the result.
    configure(Head::turned);
    Client client;
    client.start();
    std::vector<XrSpace> made;
    const XrSpace located = space_of(client, c.located, made);
    const XrSpace base = space_of(client, c.base, made);
    auto location = typed<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
    // Gives the pose of `located` expressed in `base`.
    ASSERT_EQ(xrLocateSpace(located, base, 1, &location), XR_SUCCESS);
    EXPECT_EQ(location.locationFlags, XR_SPACE_LOCATION_ORIENTATION_VALID_BIT |
                                          XR_SPACE_LOCATION_POSITION_VALID_BIT |
                                          XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT |
                                          XR_SPACE_LOCATION_POSITION_TRACKED_BIT);
    EXPECT_TRUE(same_pose(location.pose, c.expected));
    for (XrSpace space : made) {
        EXPECT_EQ(xrDestroySpace(space), XR_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(Headset, LocateSpace, testing::ValuesIn(space_cases),
                         [](const testing::TestParamInfo<SpaceCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace headset_test
