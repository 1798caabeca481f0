// Names of the device's audio endpoints, their pin-name categories, and the
// match of a stored endpoint's device id against this device's hardware id.
#pragma once

#include "AudioPin.h"

// "<product> Out 3-4" and its longer forms: the first that fits 31 characters.
void PairEndpointName(WCHAR (&name)[32], const WCHAR* product, bool capture, ULONG firstChannel);
void GroupEndpointName(WCHAR (&name)[32], const WCHAR* product, const WCHAR* group);
void MultichannelEndpointName(WCHAR (&name)[32], const WCHAR* product, bool capture);

// The pin-name category whose display name is `name`; null for none.
const GUID* PinNameCategory(const WCHAR* name);

// True when `first` is empty or the two agree, ASCII letters without case,
// up to the end of the shorter one.
bool EndpointPathMatches(const WCHAR* first, const WCHAR* second);
