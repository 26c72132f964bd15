// A notification area of the test's own: records what the window asks of it
// and takes or refuses the icon as told.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/main_window/tray_shell.h"

struct FakeTrayRecord {
    bool accept = true;
    bool shown = false;
    int adds = 0;
    std::wstring tip;
    std::vector<std::wstring> notifications; // "title|text"
    std::vector<std::wstring> menus;
    std::size_t iconBytes = 0;
    // Runs inside AddIcon, as the nested loop of a tray that takes its time would.
    std::function<void()> whileAdding;
};

class CFakeTrayShell : public ITrayShell {
public:
    explicit CFakeTrayShell(std::shared_ptr<FakeTrayRecord> record) : record_(std::move(record)) {}
    bool AddIcon(std::span<const std::uint8_t> png, const std::wstring& tip) override {
        ++record_->adds;
        record_->iconBytes = png.size();
        record_->tip = tip;
        record_->shown = record_->accept;
        if (record_->whileAdding) {
            record_->whileAdding();
        }
        return record_->accept;
    }
    void SetTip(const std::wstring& tip) override { record_->tip = tip; }
    void RemoveIcon() override { record_->shown = false; }
    void Notify(const std::wstring& title, const std::wstring& text) override {
        record_->notifications.push_back(title + L"|" + text);
    }
    void ShowMenu(int, int, const std::wstring& itemText) override { record_->menus.push_back(itemText); }

private:
    std::shared_ptr<FakeTrayRecord> record_;
};
