#pragma once
// Identifiers of the executable's resources, shared by app.rc and the code that loads them.
#define AC_IDI_APP 1
