/*
 * Makes an empty Vector of Buttons with new, so the caller must delete it.
 */
#include "QV/Tessel/Button.h"
#include "QV/Tessel/Vector.h"

namespace QV::Tessel {

Vector<Button>* createButtonVector() { return new Vector<Button>(); }

}  // namespace QV::Tessel
