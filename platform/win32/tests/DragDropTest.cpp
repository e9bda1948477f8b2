// OLE drag and drop: the drop-target registry and its references, the test drag driver, the data
// object's global-memory media, the drag-image helper and named clipboard formats.
#include "UserFixture.h"

#include <ole2.h>
#include <shobjidl.h>

#include <string>

namespace {

using platform::testing::DragDriver;
using platform::testing::TestDataObject;

// A drop target that records each call as text and answers with `accept` masked by what the
// source allows.
class RecordingTarget final : public IDropTarget {
public:
    // One line per call in the form "what keys x,y effect", the effect as offered, before masking.
    std::vector<std::string> calls;
    DWORD accept = DROPEFFECT_COPY;
    // Starts at 1 for the test's own hold, so a registration shows as 2 and a drag holding the
    // target adds one more.
    ULONG references = 1;
    bool deleted = false;

    // Answers no interface to any request.
    HRESULT WINAPI QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG WINAPI AddRef() override { return ++references; }
    ULONG WINAPI Release() override {
        // The object lives on the stack; reaching zero only sets the flag.
        if (--references == 0) deleted = true;  // owned by the test; only marked
        return references;
    }
    HRESULT WINAPI DragEnter(IDataObject*, DWORD keys, POINTL pt, DWORD* effect) override {
        return answer("enter", keys, pt, effect);
    }
    HRESULT WINAPI DragOver(DWORD keys, POINTL pt, DWORD* effect) override { return answer("over", keys, pt, effect); }
    HRESULT WINAPI DragLeave() override {
        calls.push_back("leave");
        return S_OK;
    }
    HRESULT WINAPI Drop(IDataObject*, DWORD keys, POINTL pt, DWORD* effect) override {
        return answer("drop", keys, pt, effect);
    }

private:
    // Records first, then masks: an offered COPY | MOVE (3) with accept MOVE returns 2, and with
    // accept NONE returns 0, refusing the drop.
    HRESULT answer(const char* what, DWORD keys, POINTL pt, DWORD* effect) {
        calls.push_back(std::string(what) + " " + std::to_string(keys) + " " + std::to_string(pt.x) + "," +
                        std::to_string(pt.y) + " " + std::to_string(*effect));
        *effect &= accept;
        return S_OK;
    }
};

class DragDropTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        // Registration needs OLE, not COM alone, as the registry test shows.
        ASSERT_EQ(OleInitialize(nullptr), S_OK);
    }
    void TearDown() override {
        // OLE goes down before the fixture's own teardown.
        OleUninitialize();
        UserTest::TearDown();
    }
};

TEST_F(DragDropTest, RegisteringHoldsAReferenceUntilTheRevoke) {
    HWND w = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    RecordingTarget target;
    ASSERT_EQ(RegisterDragDrop(w, &target), S_OK);
    // Registering takes one reference: 1 becomes 2.
    EXPECT_EQ(target.references, 2u);
    // A second registration on the same window fails without taking another.
    EXPECT_EQ(RegisterDragDrop(w, &target), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(target.references, 2u);
    EXPECT_EQ(platform::testing::registeredDropTarget(w), &target);
    EXPECT_EQ(RevokeDragDrop(w), S_OK);
    EXPECT_EQ(target.references, 1u);
    EXPECT_EQ(RevokeDragDrop(w), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x7777), &target), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(RegisterDragDrop(w, nullptr), E_INVALIDARG);
    // Drops to plain COM to show that registration then fails with E_OUTOFMEMORY; OLE is started
    // again afterwards so TearDown's OleUninitialize stays balanced.
    OleUninitialize();
    CoInitialize(nullptr);
    EXPECT_EQ(RegisterDragDrop(w, &target), E_OUTOFMEMORY) << "COM alone is not enough";
    CoUninitialize();
    OleInitialize(nullptr);
    // None of the failed calls kept a reference.
    EXPECT_EQ(target.references, 1u);
}

TEST_F(DragDropTest, TheDriverPlaysEnterOverLeaveAndDropWithKeysAndEffects) {
    HWND left = create(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND right = create(WS_POPUP | WS_VISIBLE, 300, 0, 200, 200);
    // Covers 10 to 60 of left and has no target of its own; the step at 20, 20 over it is served
    // by left's target.
    HWND child = create(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, left);
    RecordingTarget a, b;
    a.accept = DROPEFFECT_COPY;
    b.accept = DROPEFFECT_MOVE;
    ASSERT_EQ(RegisterDragDrop(left, &a), S_OK);
    ASSERT_EQ(RegisterDragDrop(right, &b), S_OK);
    TestDataObject* data = TestDataObject::create();
    {
        DragDriver drag(data, DROPEFFECT_COPY | DROPEFFECT_MOVE);
        struct tStep {
            int x, y;
            DWORD keys;
            DWORD effect;
            HWND target;
        };
        // Keys in the records: MK_LBUTTON is 1, with MK_SHIFT 5, with MK_CONTROL and MK_ALT 1 + 8
        // + 32 = 41. The offered effect is 3; left accepts COPY (1), right MOVE (2). 250, 40 is
        // over no window, so left gets a leave and the effect is none.
        const tStep steps[] = {
            {20, 20, MK_LBUTTON, DROPEFFECT_COPY, left},            // over the child: its parent's target
            {30, 40, MK_LBUTTON | MK_SHIFT, DROPEFFECT_COPY, left},  // same target: over
            {250, 40, MK_LBUTTON, DROPEFFECT_NONE, nullptr},         // between windows: leave
            {310, 40, MK_LBUTTON | MK_CONTROL | MK_ALT, DROPEFFECT_MOVE, right},
        };
        for (const tStep& s : steps) {
            EXPECT_EQ(drag.moveTo(s.x, s.y, s.keys), s.effect) << s.x;
            EXPECT_EQ(drag.targetWindow(), s.target) << s.x;
        }
        // One reference is the test's, one the registration's and one the drag's.
        EXPECT_EQ(b.references, 3u) << "the drag holds the target it is over";
        // The drop passes only MK_CONTROL, 8, as its keys.
        EXPECT_EQ(drag.drop(MK_CONTROL), static_cast<DWORD>(DROPEFFECT_MOVE));
    }
    EXPECT_EQ(a.calls, (std::vector<std::string>{"enter 1 20,20 3", "over 5 30,40 3", "leave"}));
    EXPECT_EQ(b.calls, (std::vector<std::string>{"enter 41 310,40 3", "drop 8 310,40 3"}));
    // Ending the drag released its hold: 3 becomes 2.
    EXPECT_EQ(b.references, 2u);
    // After the driver goes only the test's reference remains, released below.
    EXPECT_EQ(data->references(), 1u) << "the driver let go of the data";
    data->Release();
    (void)child;
}

TEST_F(DragDropTest, ARefusedOrRevokedTargetGetsNoDrop) {
    HWND w = create(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    RecordingTarget target;
    target.accept = DROPEFFECT_NONE;
    ASSERT_EQ(RegisterDragDrop(w, &target), S_OK);
    TestDataObject* data = TestDataObject::create();
    {
        DragDriver drag(data, DROPEFFECT_COPY);
        // The target refuses, so moving and dropping both answer none.
        EXPECT_EQ(drag.moveTo(10, 10), static_cast<DWORD>(DROPEFFECT_NONE));
        EXPECT_EQ(drag.drop(), static_cast<DWORD>(DROPEFFECT_NONE));
    }
    // A refused target is left with a leave instead of a drop.
    EXPECT_EQ(target.calls.back(), "leave");
    target.calls.clear();
    target.accept = DROPEFFECT_COPY;
    {
        DragDriver drag(data, DROPEFFECT_COPY);
        drag.moveTo(10, 10);
        // Revoked mid-drag: OLE lets go, while the driver keeps the target alive until the drop.
        ASSERT_EQ(RevokeDragDrop(w), S_OK);
        EXPECT_EQ(target.references, 2u) << "OLE let go; the drag still holds it";
        // The drop on a revoked target is not delivered; the driver sends a leave and releases its
        // reference.
        EXPECT_EQ(drag.drop(), static_cast<DWORD>(DROPEFFECT_NONE));
        EXPECT_EQ(target.references, 1u);
    }
    // Only enter and leave: keys 1 is the left button, effect 1 the COPY offered.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"enter 1 10,10 1", "leave"}));
    data->Release();
}

TEST_F(DragDropTest, TheDataObjectHandsOutGlobalMemoryForStrictFormats) {
    TestDataObject* data = TestDataObject::create();
    data->setFormat(0xC123, {1, 2, 3});
    FORMATETC format{0xC123, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&format), S_OK);
    struct tCase {
        FORMATETC format;
        HRESULT expected;
    };
    // Each case changes exactly one field of the valid format, so each code pins one check: the
    // format, an aspect other than content, an lindex other than -1, and a medium type other than
    // global memory.
    for (const tCase& c : {tCase{{0xC124, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
                           tCase{{0xC123, nullptr, 4, -1, TYMED_HGLOBAL}, DV_E_DVASPECT},
                           tCase{{0xC123, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL}, DV_E_LINDEX},
                           tCase{{0xC123, nullptr, DVASPECT_CONTENT, -1, 4}, DV_E_TYMED}}) {
        // Copied because QueryGetData takes a non-const pointer.
        FORMATETC f = c.format;
        EXPECT_EQ(data->QueryGetData(&f), c.expected);
    }
    // The live block count before any GetData, compared at the end.
    const std::size_t blocks = platform::testing::liveGlobalBlocks();
    STGMEDIUM medium{};
    ASSERT_EQ(data->GetData(&format, &medium), S_OK);
    EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    // No release object: the caller owns hGlobal and frees it below.
    EXPECT_EQ(medium.pUnkForRelease, nullptr);
    EXPECT_EQ(GlobalSize(medium.hGlobal), 3u);
    EXPECT_EQ(static_cast<unsigned char*>(GlobalLock(medium.hGlobal))[2], 3);
    GlobalUnlock(medium.hGlobal);
    GlobalFree(medium.hGlobal);

    // Now the medium carries the data object as its release object, which takes a reference: 1
    // becomes 2.
    data->releaseThroughObject = true;
    ASSERT_EQ(data->GetData(&format, &medium), S_OK);
    EXPECT_EQ(medium.pUnkForRelease, static_cast<IUnknown*>(data));
    EXPECT_EQ(data->references(), 2u);
    // The medium is let go only through that reference, yet the block count is expected back at
    // the end.
    medium.pUnkForRelease->Release();
    // Makes the next global allocation fail, so GetData answers E_OUTOFMEMORY.
    platform::testing::failGlobalAllocs(1);
    EXPECT_EQ(data->GetData(&format, &medium), E_OUTOFMEMORY);
    data->Release();
    EXPECT_EQ(platform::testing::liveGlobalBlocks(), blocks) << "no medium left behind";
}

TEST_F(DragDropTest, TheDragImageHelperIsARecordingStubUnlessMadeToFail) {
    IDropTargetHelper* helper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                               reinterpret_cast<void**>(&helper)),
              S_OK);
    platform::testing::clearDragImageCalls();
    POINT p{5, 6};
    // A made-up window and no data object suffice; the stub only records the call and its point.
    helper->DragEnter(reinterpret_cast<HWND>(1), nullptr, &p, DROPEFFECT_COPY);
    helper->Show(FALSE);
    const auto calls = platform::testing::dragImageCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].call, platform::testing::eDragImageCall::DragEnter);
    EXPECT_EQ(calls[0].point.y, 6);
    EXPECT_EQ(calls[1].call, platform::testing::eDragImageCall::Show);
    // Counts live helper objects: one until the Release below.
    EXPECT_EQ(platform::testing::liveDragImageHelpers(), 1);
    helper->Release();
    EXPECT_EQ(platform::testing::liveDragImageHelpers(), 0);

    // Forces creation to fail as if the class were not registered, with a null out pointer; turned
    // off again so later tests get the stub.
    platform::testing::failDragImageHelper(true);
    EXPECT_EQ(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                               reinterpret_cast<void**>(&helper)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(helper, nullptr);
    platform::testing::failDragImageHelper(false);
}

TEST(ClipboardFormatTest, NamesAreCaseBlindAndInjectedFailuresAnswerZero) {
    // Registered formats are numbered from 0xC000 up.
    const UINT id = RegisterClipboardFormatA("test.format.one");
    EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("TEST.Format.ONE"), id);
    EXPECT_NE(RegisterClipboardFormatA("test.format.two"), id);
    // An empty name is refused with 0.
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    // Injects one failure: the first registration of "three" answers 0 and the retry succeeds.
    platform::testing::failClipboardFormats(1);
    EXPECT_EQ(RegisterClipboardFormatA("test.format.three"), 0u);
    EXPECT_NE(RegisterClipboardFormatA("test.format.three"), 0u);
    // The wide spelling shares the table: the same name, in any case, is the same id.
    EXPECT_EQ(RegisterClipboardFormatW(u"Test.Format.One"), id);
    const UINT wide = RegisterClipboardFormatW(u"test.format.wide");
    EXPECT_GE(wide, 0xC000u);
    // Stays within a WORD, from 0xC000 to 0xFFFF.
    EXPECT_LE(wide, 0xFFFFu);
    EXPECT_EQ(RegisterClipboardFormatA("TEST.FORMAT.WIDE"), wide);
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
}

}  // namespace
