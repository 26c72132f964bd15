// A window's factory for layout elements the toolkit does not know.
#pragma once

#include <memory>
#include <string>

class CControl;

class IControlFactory {
public:
    virtual ~IControlFactory() = default;
    // A new control for the element, or null (the element and its children
    // are then skipped).
    virtual std::unique_ptr<CControl> CreateControl(const std::wstring& elementName) = 0;
};
