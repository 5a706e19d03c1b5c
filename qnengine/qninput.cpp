#include "qnengine/qninput.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnplatform.h"

static_assert(qnINPUT_NUMBER_OF_BUTTONS == qnPlatformKey_Max, "one key for every button");

// Records

struct qnInput
{
    uint32_t buttons;
    uint32_t buttonsPressed;
};

// Module globals

static qnInput g_input;

// Operations

bool qnInput_Init(void)
{
    g_input.buttons = 0;
    g_input.buttonsPressed = 0;
    for (uint32_t button = 0; button < qnINPUT_NUMBER_OF_BUTTONS; ++button)
        qnInput_BindButton(button, 0);
    return true;
}

void qnInput_Update(void)
{
    // Bit i of the key word is key i, which is button bit i.
    uint32_t held = qnPlatform_GetKeys();
    g_input.buttonsPressed = held & ~g_input.buttons;
    g_input.buttons = held;
}

uint32_t qnInput_GetButtons(void)
{
    return g_input.buttons;
}

uint32_t qnInput_GetButtonsPressed(void)
{
    return g_input.buttonsPressed;
}

void qnInput_Shutdown(void)
{
}

void qnInput_BindButton(uint32_t button, uint32_t codes)
{
    qnASSERT(button < qnINPUT_NUMBER_OF_BUTTONS);
    qnPlatform_BindKey((qnPlatformKey)button, codes);
}

uint32_t qnInput_GetButtonKeys(uint32_t button)
{
    qnASSERT(button < qnINPUT_NUMBER_OF_BUTTONS);
    return qnPlatform_GetKeyBinding((qnPlatformKey)button);
}
