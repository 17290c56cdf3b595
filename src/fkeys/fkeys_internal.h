// Inside the function-key module: the hooked calls upward.
#pragma once

// Set the KAM's clock through the installed hook.
void fkeys_set_kam_time();
