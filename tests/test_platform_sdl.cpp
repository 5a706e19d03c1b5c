// The SDL platform layer on its own: game controllers and the window's own keys. SDL's virtual
// controller stands in for a pad, and key events are pushed into the queue as the window system
// delivers them.
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"
#include "tests/testsupport.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace
{

// The bits of the key word the platform returns. The directions fill the low four bits and BUTTONn
// is 1 << (n + 3), so Button1 is 0x10 and Button11 is 1 << 14 = 0x4000. The enum is unscoped so
// that rows can combine the names with |.
enum : uint32_t
{
    Up = 0x1, Down = 0x2, Left = 0x4, Right = 0x8,
    Button1 = 0x10, Button2 = 0x20, Button3 = 0x40, Button4 = 0x80, Button5 = 0x100, Button6 = 0x200,
    Button7 = 0x400, Button8 = 0x800, Button9 = 0x1000, Button10 = 0x2000, Button11 = 0x4000,
};

// The window, SDL's event queue and the platform's key state outlive a single test, and there is
// no TearDown. A test therefore has to undo what it changes before it ends: detach its pads, put
// key bindings back and restore the window's size.
struct SdlPlatformTest : ::testing::Test
{
    void SetUp() override
    {
        // An offscreen window never has the focus, without which SDL holds pads' presses back.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        // Takes in whatever is still queued, so that a test's first pump meets its own events.
        qnPlatform_PumpEvents();
    }

    // Plugs in a controller with every button and axis; the platform opens it on the next pump.
    // *pId names it for Detach.
    SDL_Joystick *Attach(SDL_JoystickID *pId)
    {
        SDL_VirtualJoystickDesc desc;
        // Clears the fields not set below, the callback pointers among them, which SDL would call
        // if they held stack garbage.
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // With the full counts, a raw axis or button number equals its SDL_CONTROLLER_ value,
        // which is why the tests pass those constants straight to the virtual joystick calls.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // This is a device index, which shifts as controllers come and go. The instance ID taken
        // from it stays the same for as long as the controller is attached.
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        *pId = SDL_JoystickGetDeviceInstanceID(index);
        qnPlatform_PumpEvents();
        // SDL finds a joystick by instance ID once it has been opened, and the fixture opens none
        // itself, so a non-null result shows that the platform did. The pointer is borrowed: don't
        // use it after Detach.
        SDL_Joystick *pJoystick = SDL_JoystickFromInstanceID(*pId);
        EXPECT_NE(pJoystick, nullptr) << "the platform opened the controller when it arrived";
        Release(pJoystick);
        return pJoystick;
    }

    // Everything let go, triggers up, and what the letting go sent taken in.
    static void Release(SDL_Joystick *pJoystick)
    {
        for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button)
            SDL_JoystickSetVirtualButton(pJoystick, button, 0);
        for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis)
        {
            // Axes run from -32768 to 32767. A stick rests in the middle, at 0, but a trigger
            // rests at the bottom end, and 0 would mean half pressed.
            bool bTrigger = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
            SDL_JoystickSetVirtualAxis(pJoystick, axis, bTrigger ? -32768 : 0);
        }
        // The order matters. Setting a virtual button or axis merely stores a value; the update
        // turns changes into events, the pump hands those to the platform, and the read uses up
        // presses still waiting to be reported.
        SDL_GameControllerUpdate();
        qnPlatform_PumpEvents();
        qnPlatform_GetGamepadKeys();
    }

    // Pulls a controller out; the others' device indices move down.
    static void Detach(SDL_JoystickID id)
    {
        // SDL detaches by device index, so the index that belongs to the ID now has to be looked
        // up first.
        for (int index = 0; index < SDL_NumJoysticks(); ++index)
        {
            if (SDL_JoystickGetDeviceInstanceID(index) == id)
            {
                EXPECT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
            }
        }
        qnPlatform_PumpEvents();
    }

    // The held word of a frame after the presses seen since the last one were taken.
    static uint32_t HeldKeys(void)
    {
        // The first read also returns presses that have ended since the last read, and uses them
        // up. The second is left with what is still down.
        qnPlatform_GetKeys();
        return qnPlatform_GetKeys();
    }
};

TEST_F(SdlPlatformTest, ButtonsSticksAndTriggersHoldTheKeyboardsButtons)
{
    struct Case
    {
        std::initializer_list<SDL_GameControllerButton> buttons;
        // Raw axis values. A trigger at -4000 has travelled 28768 of 65535 steps, about 44%, so
        // its row expects no button. For the stick, 11000 must count as centred and 20000 as
        // pushed.
        std::initializer_list<std::pair<SDL_GameControllerAxis, int16_t>> axes;
        // The whole word is compared, so a row also fails when an extra bit is set.
        uint32_t held;
        const char *pWhy;
    } cases[] = {
        {{SDL_CONTROLLER_BUTTON_DPAD_UP}, {}, Up, "d-pad up"},
        {{SDL_CONTROLLER_BUTTON_DPAD_DOWN}, {}, Down, "d-pad down"},
        {{SDL_CONTROLLER_BUTTON_DPAD_LEFT}, {}, Left, "d-pad left"},
        {{SDL_CONTROLLER_BUTTON_DPAD_RIGHT}, {}, Right, "d-pad right"},
        {{SDL_CONTROLLER_BUTTON_A}, {}, Button1, "A, the lowest face button: jump, as S"},
        {{SDL_CONTROLLER_BUTTON_B}, {}, Button2, "B, the right one: sprint, as A"},
        {{SDL_CONTROLLER_BUTTON_X}, {}, Button3, "X, the left one: grab, as W"},
        {{SDL_CONTROLLER_BUTTON_Y}, {}, Button4, "Y, the top one: wall-run, as D"},
        {{SDL_CONTROLLER_BUTTON_LEFTSHOULDER}, {}, Button5, "left shoulder, as Q"},
        {{SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}, {}, Button6, "right shoulder, as E"},
        {{SDL_CONTROLLER_BUTTON_START}, {}, Button7, "start: pause, as F1"},
        {{SDL_CONTROLLER_BUTTON_RIGHTSTICK}, {}, Button8, "right stick pressed: free camera, as F2"},
        {{SDL_CONTROLLER_BUTTON_BACK}, {}, Button11, "back: quit, as F5"},
        {{}, {{SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767}}, Button9, "left trigger, as F3"},
        {{}, {{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767}}, Button10, "right trigger, as F4"},
        {{}, {{SDL_CONTROLLER_AXIS_TRIGGERLEFT, -4000}}, 0, "a trigger pressed less than half way"},
        {{}, {{SDL_CONTROLLER_AXIS_LEFTX, -32768}}, Left, "left stick to the left"},
        {{}, {{SDL_CONTROLLER_AXIS_LEFTX, 32767}}, Right, "left stick to the right"},
        {{}, {{SDL_CONTROLLER_AXIS_LEFTY, -32768}}, Up, "left stick up"},
        {{}, {{SDL_CONTROLLER_AXIS_LEFTY, 32767}}, Down, "left stick down"},
        {{}, {{SDL_CONTROLLER_AXIS_LEFTX, 11000}, {SDL_CONTROLLER_AXIS_LEFTY, -11000}}, 0, "a stick inside its dead zone"},
        {{}, {{SDL_CONTROLLER_AXIS_LEFTX, 20000}, {SDL_CONTROLLER_AXIS_LEFTY, 20000}}, Right | Down, "a diagonal holds both"},
        {{}, {{SDL_CONTROLLER_AXIS_RIGHTX, 32767}, {SDL_CONTROLLER_AXIS_RIGHTY, 32767}}, 0, "the right stick steers nothing"},
        {{SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_LEFTSTICK}, {}, 0, "the guide button and the left stick's press are free"},
        {{SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_LEFT}, {{SDL_CONTROLLER_AXIS_LEFTY, -32768}}, Button1 | Left | Up,
         "several at once"},
    };
    SDL_JoystickID id;
    SDL_Joystick *pJoystick = Attach(&id);
    ASSERT_NE(pJoystick, nullptr);
    for (const Case &c : cases)
    {
        // Rows share one controller; without this, the input of the row before would still be
        // held.
        Release(pJoystick);
        for (SDL_GameControllerButton button : c.buttons)
            SDL_JoystickSetVirtualButton(pJoystick, button, 1);
        for (const auto &axis : c.axes)
            SDL_JoystickSetVirtualAxis(pJoystick, axis.first, axis.second);
        // Nothing is pumped after the inputs are set, so this read has to fetch the controller's
        // present state itself.
        EXPECT_EQ(qnPlatform_GetGamepadKeys(), c.held) << c.pWhy;
        EXPECT_EQ(qnPlatform_GetKeys(), c.held) << c.pWhy << ": the same in the key word";
    }
    Detach(id);
}

TEST_F(SdlPlatformTest, APressShorterThanAFrameIsSeenOnce)
{
    SDL_JoystickID id;
    SDL_Joystick *pJoystick = Attach(&id);
    SDL_JoystickSetVirtualButton(pJoystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_GameControllerUpdate();
    // The press must reach the platform before the button is let go. Without the update and pump
    // here, SDL would compare up with up and no press would exist.
    qnPlatform_PumpEvents();
    SDL_JoystickSetVirtualButton(pJoystick, SDL_CONTROLLER_BUTTON_A, 0);
    EXPECT_EQ(qnPlatform_GetGamepadKeys(), Button1) << "pressed and let go between two frames";
    EXPECT_EQ(qnPlatform_GetGamepadKeys(), 0u) << "and only once";
    Detach(id);
}

TEST_F(SdlPlatformTest, ControllersMergeWithTheKeyboardAndComeAndGoAnyTime)
{
    SDL_JoystickID first, second;
    SDL_Joystick *pFirst = Attach(&first);
    SDL_Joystick *pSecond = Attach(&second);
    SDL_JoystickSetVirtualButton(pFirst, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(pSecond, SDL_CONTROLLER_BUTTON_START, 1);
    // Events pushed by hand don't alter SDL's own keyboard state, so W counts as a press to be
    // reported once, not as a key held down.
    SDL_Event key = {};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_W;
    SDL_PushEvent(&key);
    qnPlatform_PumpEvents();
    // A, Start and W give 0x10 | 0x400 | 0x40 = 0x450. This read also uses up the press of W,
    // which is why it is absent from the checks that follow.
    EXPECT_EQ(qnPlatform_GetKeys(), Button1 | Button7 | Button3) << "both pads and the keyboard";

    // Pulled out with its button held: the press ends, the other pad plays on.
    Detach(first);
    EXPECT_EQ(HeldKeys(), Button7);
    Detach(second);
    EXPECT_EQ(HeldKeys(), 0u);

    // A controller attached again gets a new instance ID and a new joystick, so both `first` and
    // the pointer are replaced.
    SDL_Joystick *pAgain = Attach(&first);
    SDL_JoystickSetVirtualButton(pAgain, SDL_CONTROLLER_BUTTON_B, 1);
    EXPECT_EQ(HeldKeys(), Button2) << "plugged in again";
    Detach(first);
}

TEST_F(SdlPlatformTest, ControllerDescriptionsAreReadFromAFile)
{
    const std::string folder = TestFolder_Make();
    ASSERT_TRUE(TestFolder_Write(folder + "gamecontrollerdb.txt",
                                 "# a pad of a maker SDL does not know\n"
                                 "03000000f00d0000beef000000000000,Test Pad,a:b0,b:b1,x:b2,y:b3,platform:Linux,\n"));
    // The result counts the descriptions added: the comment line adds none, so the file gives 1,
    // while a file that can't be opened gives -1. The entry names Linux, and SDL's reader of such
    // files skips entries for other systems.
    EXPECT_EQ(qnPlatform_AddGamepadMappings((folder + "gamecontrollerdb.txt").c_str()), 1);
    EXPECT_EQ(qnPlatform_AddGamepadMappings((folder + "missing.txt").c_str()), -1);
}

// Builds a key press for the test window. The modifiers travel in the event itself, and the key
// symbol stays 0, so the key is identified by its scancode alone.
SDL_Event KeyDown(SDL_Scancode scancode, Uint16 mod, Uint8 repeat = 0)
{
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID((SDL_Window *)TestSupport_GetWindow());
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat;
    return event;
}

// No key-up has to follow: the press is reported by the next qnPlatform_GetKeys and is then gone.
// SDL copies the event into its queue, so passing the address of the parameter is fine.
void Press(SDL_Event event)
{
    SDL_PushEvent(&event);
    qnPlatform_PumpEvents();
}

TEST_F(SdlPlatformTest, TheWindowsOwnKeysLeaveTheButtonsAlone)
{
    SDL_Window *pWindow = (SDL_Window *)TestSupport_GetWindow();
    // Uses up presses and a screenshot request that may be left from before, which would otherwise
    // upset the first checks.
    qnPlatform_GetKeys();
    qnPlatform_TakeScreenshotRequest();

    Press(KeyDown(SDL_SCANCODE_F12, KMOD_NONE));
    EXPECT_EQ(qnPlatform_GetKeys(), 0u) << "F12 is not a button";
    EXPECT_TRUE(qnPlatform_TakeScreenshotRequest());
    EXPECT_FALSE(qnPlatform_TakeScreenshotRequest()) << "one request per press";
    Press(KeyDown(SDL_SCANCODE_F12, KMOD_NONE, 1));
    EXPECT_FALSE(qnPlatform_TakeScreenshotRequest()) << "a key held down repeats no screenshot";

    Press(KeyDown(SDL_SCANCODE_RETURN, KMOD_LALT));
    // SDL's desktop fullscreen flag includes this bit, so the check holds for either kind of
    // fullscreen.
    EXPECT_TRUE(SDL_GetWindowFlags(pWindow) & SDL_WINDOW_FULLSCREEN) << "Alt+Enter: fullscreen";
    EXPECT_EQ(qnPlatform_GetKeys(), 0u);
    // The way back uses the keypad's Enter and the right Alt, so the two presses cover both Enter
    // keys and both Alt keys.
    Press(KeyDown(SDL_SCANCODE_KP_ENTER, KMOD_RALT));
    EXPECT_FALSE(SDL_GetWindowFlags(pWindow) & SDL_WINDOW_FULLSCREEN) << "and back into the window";
    Press(KeyDown(SDL_SCANCODE_RETURN, KMOD_NONE));
    EXPECT_FALSE(SDL_GetWindowFlags(pWindow) & SDL_WINDOW_FULLSCREEN) << "Enter alone does nothing";
    EXPECT_EQ(qnPlatform_GetKeys(), 0u);
    // The offscreen driver keeps the fullscreen size; the other tests want the window's own.
    SDL_SetWindowSize(pWindow, 640, 480);
}

TEST_F(SdlPlatformTest, ChosenKeysHoldTheirButtonsAndTheWindowsOwnKeysNever)
{
    SDL_Window *pWindow = (SDL_Window *)TestSupport_GetWindow();
    qnPlatform_GetKeys();
    // A binding packs two scancodes, the first in the low byte and the second in the next. Return
    // is 40 and Space 44, so the value is 0x28 | 0x2C << 8 = 0x2C28.
    qnPlatform_BindKey(qnPlatformKey_S, SDL_SCANCODE_RETURN | SDL_SCANCODE_SPACE << 8);
    qnPlatform_BindKey(qnPlatformKey_F1, SDL_SCANCODE_F12 | SDL_SCANCODE_P << 8);
    struct Case
    {
        SDL_Scancode scancode;
        Uint16 mod;
        uint32_t keys;
        const char *pWhy;
    } cases[] = {
        {SDL_SCANCODE_SPACE, KMOD_NONE, Button1, "Space holds BUTTON1"},
        {SDL_SCANCODE_RETURN, KMOD_NONE, Button1, "and Return"},
        {SDL_SCANCODE_S, KMOD_NONE, 0, "S no longer does"},
        {SDL_SCANCODE_P, KMOD_NONE, Button7, "P holds BUTTON7"},
        {SDL_SCANCODE_F12, KMOD_NONE, 0, "the screenshot key holds nothing, even when chosen"},
        {SDL_SCANCODE_RETURN, KMOD_LALT, 0, "Alt+Enter switches fullscreen only"},
        {SDL_SCANCODE_RETURN, KMOD_RALT, 0, "and back"},
    };
    // The order of the last two rows matters: the first Alt+Enter enters fullscreen and the second
    // leaves it, which the check after the loop relies on.
    for (const Case &c : cases)
    {
        Press(KeyDown(c.scancode, c.mod));
        EXPECT_EQ(qnPlatform_GetKeys(), c.keys) << c.pWhy;
    }
    EXPECT_FALSE(SDL_GetWindowFlags(pWindow) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(qnPlatform_GetKeyBinding(qnPlatformKey_S), (uint32_t)(SDL_SCANCODE_RETURN | SDL_SCANCODE_SPACE << 8));

    // Binding 0 restores the key's default. Both bindings must be put back, because the platform
    // keeps them beyond this test and later ones expect S and F1 to work.
    qnPlatform_BindKey(qnPlatformKey_S, 0);
    qnPlatform_BindKey(qnPlatformKey_F1, 0);
    EXPECT_EQ(qnPlatform_GetKeyBinding(qnPlatformKey_S), (uint32_t)SDL_SCANCODE_S) << "unbound: its own key";
    Press(KeyDown(SDL_SCANCODE_S, KMOD_NONE));
    EXPECT_EQ(qnPlatform_GetKeys(), Button1);
    SDL_SetWindowSize(pWindow, 640, 480);
}

} // namespace
