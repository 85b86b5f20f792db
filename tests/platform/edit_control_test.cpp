// The edit control's shared behaviour: typing, backspace and selection replacement, the events its
// owner receives, and an owner that consumes a character or closes the control from its handler.
#include <gtest/gtest.h>

#include <vector>

#include "platform/edit_control.h"
#include "platform/messages.h"

namespace {

using platform::BasicEditControl;

struct Owner {
    std::vector<uint32_t> messages;
    BasicEditControl* control = nullptr;
    char16_t consume = 0;  // a character the owner takes for itself
    bool close_on_change = false;
};

intptr_t owner_proc(void* context, uint32_t message, uintptr_t wparam, intptr_t) {
    auto* owner = static_cast<Owner*>(context);
    owner->messages.push_back(message);
    if (message == platform::WM_CHAR && wparam == owner->consume) return 1;
    if (message == platform::WM_COMMAND && owner->close_on_change) owner->control->close();
    return 0;
}

TEST(EditControl, TypingEditsAtTheSelectionAndReportsEachChange) {
    BasicEditControl edit;
    Owner owner;
    owner.control = &edit;
    ASSERT_TRUE(edit.open(platform::WindowHandle::none, platform::Rect{0, 0, 10, 10}, owner_proc, &owner));
    edit.set_text(u"hello");
    edit.select(1, 3);
    edit.type(u'A');
    EXPECT_EQ(edit.text(), u"hAlo") << "a character replaces the selection";
    edit.type(u'\b');
    edit.type(u'\b');
    EXPECT_EQ(edit.text(), u"lo");
    edit.select(0, 0);
    edit.type(u'\b');
    EXPECT_EQ(edit.text(), u"lo") << "backspace at the start changes nothing";
    const std::vector<uint32_t> expected{platform::EM_SETSEL,  platform::WM_CHAR,    platform::WM_COMMAND,
                                         platform::WM_CHAR,    platform::WM_COMMAND, platform::WM_CHAR,
                                         platform::WM_COMMAND, platform::EM_SETSEL,  platform::WM_CHAR};
    EXPECT_EQ(owner.messages, expected);
    edit.set_selection(-4, 99);
    int32_t start = 0, end = 0;
    edit.selection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 2) << "selections are clamped to the text";
}

TEST(EditControl, ACharacterBeyondTheBasicPlaneIsOneChange) {
    BasicEditControl edit;
    Owner owner;
    edit.open(platform::WindowHandle::none, platform::Rect{}, owner_proc, &owner);
    edit.type(u"a\U0001F600");
    EXPECT_EQ(edit.text(), u"a\U0001F600");
    // The owner never sees a text holding half of the pair.
    const std::vector<uint32_t> expected{platform::WM_CHAR, platform::WM_COMMAND, platform::WM_CHAR, platform::WM_CHAR,
                                         platform::WM_COMMAND};
    EXPECT_EQ(owner.messages, expected);
    int32_t start = 0, end = 0;
    edit.selection(&start, &end);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 3);
}

TEST(EditControl, ACompositionStandsSelectedUntilTextIsCommittedInItsPlace) {
    BasicEditControl edit;
    Owner owner;
    edit.open(platform::WindowHandle::none, platform::Rect{}, owner_proc, &owner);
    edit.set_text(u"ab");
    edit.set_selection(1, 1);
    int32_t start = 0, end = 0;
    struct Step {
        const char16_t* composed;  // null: commit "\uD55C" instead
        const char16_t* text;
        int32_t start, end;
    };
    const Step steps[] = {
        {u"\u314E", u"a\u314Eb", 1, 2},                                  // the first jamo
        {u"\uD558", u"a\uD558b", 1, 2},                                  // replaced by the syllable so far
        {nullptr, u"a\uD55Cb", 2, 2},                                    // committed in its place
        {u"\u3131", u"a\uD55C\u3131b", 2, 3}, {u"", u"a\uD55Cb", 2, 2},  // an empty composition removes it
    };
    for (const Step& s : steps) {
        if (s.composed != nullptr) {
            edit.compose(s.composed);
        } else {
            edit.type(u"\uD55C");
        }
        EXPECT_EQ(edit.text(), s.text);
        edit.selection(&start, &end);
        EXPECT_EQ(start, s.start);
        EXPECT_EQ(end, s.end);
    }
    // Every step told the owner of the change; only the commit was typed.
    const std::vector<uint32_t> expected{platform::WM_COMMAND, platform::WM_COMMAND, platform::WM_CHAR,
                                         platform::WM_COMMAND, platform::WM_COMMAND, platform::WM_COMMAND};
    EXPECT_EQ(owner.messages, expected);

    // With no composition standing, an empty one keeps the selected text where it is.
    owner.messages.clear();
    edit.set_selection(0, 3);
    edit.compose(u"");
    EXPECT_EQ(edit.text(), u"a\uD55Cb");
    edit.selection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
    EXPECT_TRUE(owner.messages.empty());
}

TEST(EditControl, ConsumedCharactersAndAControlClosedByItsOwnerStop) {
    BasicEditControl edit;
    Owner owner;
    owner.control = &edit;
    owner.consume = u'\r';
    edit.open(platform::WindowHandle::none, platform::Rect{}, owner_proc, &owner);
    edit.type(u"a\rb");
    EXPECT_EQ(edit.text(), u"ab") << "the owner took Enter";
    owner.close_on_change = true;
    edit.type(u"cd");
    EXPECT_FALSE(edit.is_open());
    EXPECT_EQ(edit.text(), u"") << "nothing reaches a control its owner closed";
    edit.type(u'e');
    edit.lose_focus();
    EXPECT_EQ(owner.messages.back(), platform::WM_COMMAND) << "a closed control sends nothing";
    EXPECT_FALSE(edit.open(platform::WindowHandle::none, platform::Rect{}, nullptr, nullptr));
}

}  // namespace
