#pragma once
// The style service the library context holds: the style registry behind the widgets, and the
// computed style each widget paints from.
#include <memory>

namespace QV::Tessel {

class ComputedStyle;
class LibraryContext;
class StyleRegistry;
class StyleService;
class Widget;

std::unique_ptr<StyleService> createStyleEngine(LibraryContext& context);

// Through the library context's service: the widget's computed style (created empty on the
// first request) and the registry; null without a library context.
ComputedStyle* getComputedStyle(const Widget& widget);
StyleRegistry* getStyleRegistry();

}  // namespace QV::Tessel
