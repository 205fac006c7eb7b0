// The windows and the pedigree name the fonts "Times New Roman Cyr", "Times New Roman" and
// "Arial Cyr". Here they resolve to the metric-compatible Liberation families.
#pragma once

namespace tarvel {

// Registers the font substitutions; call once, after the application object exists and
// before any window is shown.
void installFontSubstitutions();

} // namespace tarvel
