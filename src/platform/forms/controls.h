// controls.h: every control model of the form layer in one include, for forms and views.
#pragma once

#include "platform/forms/buttons.h"
#include "platform/forms/control.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/menu.h"
#include "platform/forms/text_controls.h"
#include "platform/forms/value_controls.h"
