/*
 * Tests the state stack and frame bookkeeping of HV::LRenderer through a RecordingRenderer, whose
 * `calls` holds the backend calls each state change makes. Most tests use a fixture that opens a
 * frame on a 200x100 context, act through the public state operations, and then check the current
 * RenderState and the context's saved-state count. The rest make their own renderer to check frame
 * nesting and its thrown errors, what happens with no frame open, and which renderer types Create
 * accepts. Expected clips use the unclipped edges kNone and kAll, so they do not depend on the
 * values of those constants.
 */
#include "Renderer/Renderer.h"

#include "RecordingRenderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using HV::ConstRCPtr;
using HV::LRenderContextInfo;
using HV::PointT;
using HV::RectT;
using HV::RenderState;
using testing::StartsWith;
using velmora::test::RecordingRenderer;

// Short names for the edges of an unclipped state, so expected clips can be written as offsets
// from them.
constexpr double kNone = RenderState::kUnclippedOrigin;
constexpr double kAll = RenderState::kUnclippedExtent;

class RenderStateTest : public testing::Test
{
protected:
    // A window context (`false`) of 200x100 with no window, its frame already open, so state
    // operations in each test have a current context.
    RenderStateTest() : renderer(new RecordingRenderer)
    {
        renderer->InitRenderContextInfo({0, 0, 200, 100}, nullptr, false, context);
        renderer->RenderStart(context);
    }
    ~RenderStateTest() override
    {
        // A test may already have closed the frame. Finishing with no frame open throws, as the
        // RenderFrames test shows.
        if (renderer->GetContextDepth() > 0)
            renderer->RenderFinish(context);
    }

    HV::RCPtr<RecordingRenderer> renderer;
    ConstRCPtr<LRenderContextInfo> context;
};

// `act` runs inside the fixture's open frame. The other fields give the expected origin, the
// expected clip and how many states the context has saved.
struct StateCase
{
    const char* name;
    std::function<void(HV::LRenderer&)> act;
    PointT<double> origin;
    RectT<double> clip;
    std::size_t saved;
};

class RenderStateOperations : public RenderStateTest, public testing::WithParamInterface<StateCase> {};

// Besides each case's origin, clip and count, every case must leave alpha at 1 and no stencil
// active.
TEST_P(RenderStateOperations, LeaveTheOriginAndClipWhereExpected)
{
    GetParam().act(*renderer);
    const RenderState& state = renderer->GetCurrentState();
    EXPECT_EQ(state.origin, GetParam().origin);
    EXPECT_EQ(state.clip, GetParam().clip);
    EXPECT_EQ(context->GetSavedStates().size(), GetParam().saved);
    EXPECT_EQ(state.alpha, 1.0f);
    EXPECT_FALSE(state.stencilActive);
    EXPECT_EQ(state.stencil, nullptr);
}

const RectT<double> kNoClip{kNone, kNone, kAll, kAll};

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderStateOperations,
    testing::Values(
        StateCase{"NewContext", [](HV::LRenderer&) {}, {0, 0}, kNoClip, 0},
        StateCase{"TranslationRoundsAndKeepsTheClipInPlace",
                  [](HV::LRenderer& r) { r.PushTranslation({2.5, -2.5}); },
                  {3, -3},
                  {kNone - 3, kNone + 3, kAll, kAll},
                  1},
        StateCase{"PopRestoresExactly",
                  [](HV::LRenderer& r) {
                      // Pop must bring back the exact unclipped state, not the rounded translation
                      // with its clip shifted back.
                      r.PushTranslation({2.5, -2.5});
                      r.PopState();
                  },
                  {0, 0},
                  kNoClip,
                  0},
        StateCase{"PopWithNothingSavedIsANoOp", [](HV::LRenderer& r) { r.PopState(); }, {0, 0}, kNoClip, 0},
        StateCase{"RelativeClipSnapsToWholePixelsAtTheNewOrigin",
                  [](HV::LRenderer& r) { r.PushClip({10.4, 20.6, 50, 50}, {10.4, 20.6, 50, 50}, nullptr, true); },
                  {10, 21},
                  {0, -1, 50, 50},
                  1},
        StateCase{"RelativeClipIntersectsAreaAndCurrentClip",
                  [](HV::LRenderer& r) {
                      // The second clip's edges are max(40, 50, 0) = 50, max(60, 50, 0) = 60,
                      // min(140, 150, 100) = 100 and min(160, 150, 100) = 100. Relative to the new
                      // origin (50, 50), that gives {0, 10, 50, 40}.
                      r.PushClip({0, 0, 100, 100}, {0, 0, 100, 100}, nullptr, true);
                      r.PushClip({50, 50, 100, 100}, {40, 60, 100, 100}, nullptr, true);
                  },
                  {50, 50},
                  {0, 10, 50, 40},
                  2},
        StateCase{"AbsoluteClipMovesTheOriginOntoTheAreaUnintersected",
                  [](HV::LRenderer& r) {
                      // The expected values show an absolute clip setting the origin to the area's
                      // corner (130, 70), not that corner offset by the translation. The clip is
                      // only floored, -5.5 to -6 with its right edge floored from 994.5 to 994,
                      // and is not intersected with the area.
                      r.PushTranslation({100, 50});
                      r.PushClip({130, 70, 20, 20}, {-5.5, 2.5, 1000, 10}, nullptr, false);
                  },
                  {130, 70},
                  {-6, 2, 1000, 10},
                  2},
        StateCase{"AbsoluteClipNormalisesANegativeExtent",
                  [](HV::LRenderer& r) { r.PushClip({0, 0, 1, 1}, {10, 10, -4, -4}, nullptr, false); },
                  {0, 0},
                  {6, 6, 4, 4},
                  1},
        StateCase{"EmptyIntersectionGivesAnEmptyClip",
                  [](HV::LRenderer& r) { r.PushClip({20, 20, 10, 10}, {0, 0, 10, 10}, nullptr, true); },
                  {20, 20},
                  {0, 0, 0, 0},
                  1}),
    [](const testing::TestParamInfo<StateCase>& info) { return info.param.name; });

TEST_F(RenderStateTest, PopRestoresTheOriginBeforeTheClipAndCarriesAlphaAndStencil)
{
    renderer->GetCurrentState().alpha = 0.5f;
    renderer->PushTranslation({4, 6});
    renderer->GetCurrentState().alpha = 0.25f;
    // Clearing the calls here leaves only the backend calls that the pop itself makes.
    renderer->calls.clear();

    // The origin call must come first, with the pushed offset negated, before the clip and stencil
    // calls. Alpha comes back from the saved state.
    renderer->PopState();
    EXPECT_THAT(renderer->calls, testing::ElementsAre("SetOrigin -4 -6", StartsWith("SetClipRect "),
                                                      StartsWith("SetStencil ")));
    EXPECT_EQ(renderer->GetCurrentState().alpha, 0.5f);
}

TEST_F(RenderStateTest, StencilsOfNestedClipsAndTheirRestoration)
{
    const ConstRCPtr<HV::LStencil> first = HV::LStencil::Create(10, 20);
    const ConstRCPtr<HV::LStencil> second = HV::LStencil::Create(30, 40);

    renderer->PushClip({0, 0, 5, 5}, {0, 0, 5, 5}, first, true);
    EXPECT_EQ(renderer->GetCurrentState().stencil, first);
    EXPECT_TRUE(renderer->GetCurrentState().stencilActive);

    // Pushing a second stencil over the first makes a third stencil with the second's size and a
    // rect at 0,0. Popping brings back the first, then no stencil at all.
    renderer->PushClip({0, 0, 5, 5}, {0, 0, 5, 5}, second, true);
    const ConstRCPtr<HV::LStencil> made = renderer->GetCurrentState().stencil;
    EXPECT_NE(made, first);
    EXPECT_NE(made, second);
    EXPECT_EQ(made->GetWidth(), 30);
    EXPECT_EQ(made->GetHeight(), 40);
    EXPECT_EQ(made->GetRect(), (RectT<LONG>{0, 0, 30, 40}));

    renderer->PopState();
    EXPECT_EQ(renderer->GetCurrentState().stencil, first);
    EXPECT_TRUE(renderer->GetCurrentState().stencilActive);
    renderer->PopState();
    EXPECT_EQ(renderer->GetCurrentState().stencil, nullptr);
    EXPECT_FALSE(renderer->GetCurrentState().stencilActive);
}

// A relative clip pushed only when it changes the state leaves the state
// PushClip leaves, and saves a state exactly when that one differs.
TEST_F(RenderStateTest, ARelativeClipIsLeftOutOnlyWhenItWouldChangeNothing)
{
    struct Case
    {
        const char* name;
        RectT<double> area;
        RectT<double> clip;
        bool stencil;
        bool pushed;
    };
    const Case cases[] = {
        {"the current clip at the origin", {0, 0, 100, 50}, {-10, -10, 200, 200}, false, false},
        {"a corner that rounds to the origin", {0.4, -0.4, 100, 50.4}, {0, 0, 100, 50}, false, false},
        {"a narrower clip", {0, 0, 100, 50}, {0, 0, 60, 50}, false, true},
        {"a corner away from the origin", {1, 0, 100, 50}, {0, 0, 100, 50}, false, true},
        {"a stencil", {0, 0, 100, 50}, {0, 0, 100, 50}, true, true},
    };
    // A base clip of {0, 0, 100, 50} at origin 0. Each case is compared against this state, and
    // the saved-state count counts it as 1.
    renderer->PushClip({0, 0, 100, 50}, {0, 0, 100, 50}, nullptr, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConstRCPtr<HV::LStencil> stencil = c.stencil ? HV::LStencil::Create(4, 4) : nullptr;
        // The state a plain PushClip reaches is recorded and popped again, so it serves as the
        // expected result of the conditional push.
        renderer->PushClip(c.area, c.clip, stencil, true);
        const RenderState expected = renderer->GetCurrentState();
        renderer->PopState();

        // For example, the corner (0.4, -0.4) rounds to the origin, and flooring the intersection
        // gives {0, 0, 100, 50}, the current clip, so nothing is pushed.
        const bool pushed = renderer->PushRelativeClipIfChanging(c.area, c.clip, stencil);
        EXPECT_EQ(pushed, c.pushed);
        const RenderState& state = renderer->GetCurrentState();
        EXPECT_EQ(state.origin, expected.origin);
        EXPECT_EQ(state.clip, expected.clip);
        EXPECT_EQ(state.stencil, expected.stencil);
        EXPECT_EQ(context->GetSavedStates().size(), pushed ? 2u : 1u);
        // Pops only what the conditional push added, so the next case starts from the base clip
        // again.
        if (pushed)
            renderer->PopState();
    }
}

TEST_F(RenderStateTest, SetPaintRectChangesTheCurrentContext)
{
    // With a frame open, SetPaintRect returns 0 and changes the paint rect of the context on top.
    EXPECT_EQ(renderer->SetPaintRect({1, 2, 3, 4}), 0);
    EXPECT_EQ(context->GetPaintRect(), (RectT<LONG>{1, 2, 3, 4}));
}

TEST_F(RenderStateTest, AFrameContinuesTheStateItsContextHad)
{
    // The translation and its saved state survive finishing and restarting the context's frame.
    renderer->PushTranslation({7, 8});
    renderer->RenderFinish(context);
    renderer->RenderStart(context);
    EXPECT_EQ(renderer->GetCurrentState().origin, (PointT<double>{7, 8}));
    EXPECT_EQ(context->GetSavedStates().size(), 1u);
}

// Returns the what() text of a thrown std::exception, or "no exception" when the call returns
// normally. Other exception types are not caught.
template <class Call>
std::string ErrorOf(Call call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(RenderFrames, NestInOrderAndRefuseMismatchesNullAndReentry)
{
    HV::RCPtr<RecordingRenderer> renderer(new RecordingRenderer);
    ConstRCPtr<LRenderContextInfo> a;
    ConstRCPtr<LRenderContextInfo> b;
    // `a` is a window context and `b` an offscreen one. Frames must close in reverse order of
    // opening.
    renderer->InitRenderContextInfo({0, 0, 10, 10}, nullptr, false, a);
    renderer->InitRenderContextInfo({0, 0, 10, 10}, nullptr, true, b);

    EXPECT_EQ(renderer->RenderStart(a), 0);
    EXPECT_EQ(renderer->RenderStart(b), 0);
    EXPECT_EQ(renderer->GetCurrentContext(), b.Get());

    // Finishing a context that is not on top throws and leaves both frames open. Restarting a
    // context already open, or starting with null, throws as well.
    EXPECT_THAT(ErrorOf([&] { renderer->RenderFinish(a); }),
                StartsWith("Runtime Error : RenderFinish context does not match RenderStart context : "
                           "HV::LRenderer::RenderFinish : "));
    EXPECT_EQ(renderer->GetContextDepth(), 2u);
    EXPECT_THAT(ErrorOf([&] { renderer->RenderStart(a); }),
                StartsWith("Runtime Error : Render context reentered. : HV::LRenderer::RenderStart : "));
    EXPECT_THAT(ErrorOf([&] { renderer->RenderStart(nullptr); }),
                StartsWith("Runtime Error : Render context is NULL : HV::LRenderer::RenderStart : "));
    EXPECT_EQ(renderer->GetContextDepth(), 2u);

    EXPECT_EQ(renderer->RenderFinish(b), 0);
    EXPECT_EQ(renderer->GetCurrentContext(), a.Get());
    EXPECT_EQ(renderer->RenderFinish(a), 0);
    EXPECT_EQ(renderer->GetContextDepth(), 0u);
    // With every frame closed, another finish throws.
    EXPECT_THAT(ErrorOf([&] { renderer->RenderFinish(a); }), StartsWith("Runtime Error : RenderFinish context"));
}

TEST(RenderFrames, StateOperationsWithoutAFrameDoNothing)
{
    HV::RCPtr<RecordingRenderer> renderer(new RecordingRenderer);
    // With no frame open, state operations make no backend calls. SetPaintRect still returns 0.
    renderer->PushTranslation({5, 5});
    renderer->PushClip({1, 1, 2, 2}, {1, 1, 2, 2}, HV::LStencil::Create(1, 1), true);
    renderer->PushState();
    renderer->PopState();
    EXPECT_EQ(renderer->SetPaintRect({1, 1, 1, 1}), 0);
    EXPECT_TRUE(renderer->calls.empty());

    // The state returned with no frame open does not keep writes: alpha reads back as 1 and origin
    // and clip stay at their defaults.
    renderer->GetCurrentState().alpha = 0.1f;
    const RenderState& state = renderer->GetCurrentState();
    EXPECT_EQ(state.origin, (PointT<double>{0, 0}));
    EXPECT_EQ(state.clip, (RectT<double>{kNone, kNone, kAll, kAll}));
    EXPECT_EQ(state.alpha, 1.0f);
}

TEST(RendererCreate, KnowsTheDirect3DPlaceholderAndRefusesUnknownTypes)
{
    // Type 2 creates a renderer that reports type 2. Types 3, -1 and 1000 throw a Domain Error
    // from Create.
    EXPECT_EQ(HV::LRenderer::Create(2, nullptr)->GetRendererType(), 2);
    for (int type : {3, -1, 1000}) {
        EXPECT_THAT(ErrorOf([&] { HV::LRenderer::Create(type, nullptr); }),
                    StartsWith("Domain Error : HV::LRenderer::Create : "));
    }
}

} // namespace
