/*
 * A StyleTarget that tests build as a tree of widgets owning their children, each with a class
 * name, style, id, attributes, a bit mask of states and optional own and pane sheets that the
 * overrides hand to the style engine. The setters return the widget so calls chain, and add
 * returns the new child, which keeps a fixed address because children are held by unique_ptr.
 */
#pragma once
// A widget as the style engine sees it, built by the test: type, style class, id, attributes,
// states and children.
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/StyleTarget.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV::Tessel::Testing {

class FakeWidget : public StyleTarget {
public:
    // Bit flags to be ORed together; setStates replaces the whole mask.
    enum eState { Disabled = 1, Selected = 2, Down = 4, Over = 8, Focus = 16, Input = 32, Dormant = 64 };

    FakeWidget(const std::string& type, const std::string& style = "", const std::string& id = "")
        : type_(GP::widen(type)), style_(style), id_(GP::widen(id)) {}

    FakeWidget& add(const std::string& type, const std::string& style = "", const std::string& id = "") {
        children_.push_back(std::make_unique<FakeWidget>(type, style, id));
        // The child's parent link is what getStyleParent walks up.
        children_.back()->parent_ = this;
        return *children_.back();
    }
    FakeWidget& set(const std::string& name, const std::string& value) {
        // Setting the same name again replaces the value.
        attributes_[name] = GP::widen(value);
        return *this;
    }
    FakeWidget& horizontal(bool value) {
        horizontal_ = value;
        return *this;
    }
    void setStates(int states) { states_ = states; }
    // findStyleValue reads the pane sheet only from the topmost ancestor, so tests set it on the
    // root.
    void setPaneSheet(StyleSheet* sheet) { paneSheet_ = sheet; }
    void setOwnSheet(StyleSheet* sheet) { ownSheet_ = sheet; }
    const std::vector<std::unique_ptr<FakeWidget>>& children() const { return children_; }

    const StyleTarget* getStyleParent() const override { return parent_; }
    const GP::String& getClass() const override { return type_; }
    const std::string& getStyle() const override { return style_; }
    const GP::String& getId() const override { return id_; }
    const GP::String* getAttribute(const std::string& name) const override {
        const auto found = attributes_.find(name);
        return found == attributes_.end() ? nullptr : &found->second;
    }
    // Disabled is inherited: a disabled ancestor disables every descendant.
    bool isEnabled() const override { return !(states_ & Disabled) && (!parent_ || parent_->isEnabled()); }
    bool isSelected() const override { return states_ & Selected; }
    bool isDown() const override { return states_ & Down; }
    bool isOver() const override { return states_ & Over; }
    bool hasFocus() const override { return states_ & Focus; }
    bool hasInput() const override { return states_ & Input; }
    bool isDormant() const override { return states_ & Dormant; }
    boost::logic::tribool getHorizontalAttribute() const override { return horizontal_; }
    StyleSheet* getOwnStyleSheet() const override { return ownSheet_; }
    StyleSheet* getPaneStyleSheet() const override { return paneSheet_; }

private:
    GP::String type_;
    std::string style_;
    GP::String id_;
    std::map<std::string, GP::String> attributes_;
    // Indeterminate until horizontal() is called.
    boost::logic::tribool horizontal_ = boost::logic::indeterminate;
    int states_ = 0;
    FakeWidget* parent_ = nullptr;
    StyleSheet* paneSheet_ = nullptr;
    StyleSheet* ownSheet_ = nullptr;
    std::vector<std::unique_ptr<FakeWidget>> children_;
};

}  // namespace QV::Tessel::Testing
