// SPDX-License-Identifier: MIT
// The mode command: switches the glove into its high-resolution reporting mode.
#pragma once
void Hires();
