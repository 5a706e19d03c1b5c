#include "qnengine/qninput.h"

#include "qnengine/qnplatform.h"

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
