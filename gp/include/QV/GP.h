#pragma once
// The general-purpose foundation library.
