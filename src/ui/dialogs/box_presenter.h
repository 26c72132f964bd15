// The owner's modal boxes: builds a message, privacy or redeem box, runs it
// over the owner and returns its result (kBoxResult* of main_window_view.h;
// kBoxResultOutside when the box was closed from outside, its owner's window
// went away or the loop is quitting). UI thread only.
#pragma once

#include <string>

#include "ui/main_window/main_window_view.h"

class CDialogWnd;
class IBoxOwner;

class CBoxPresenter {
public:
    explicit CBoxPresenter(IBoxOwner& owner) : owner_(owner) {}
    CBoxPresenter(const CBoxPresenter&) = delete;
    CBoxPresenter& operator=(const CBoxPresenter&) = delete;

    // A message box of a type (kBox*). An empty title becomes the type's
    // language text ("information", "warning", "error"; none for kBoxPlain).
    // Empty ok or cancel texts leave that button out. keepMask: the mask
    // stays over the owner and the box offers its close button (not for
    // kBoxPlain); otherwise the mask is hidden while the box is open.
    int ShowMessageBox(int type, const std::wstring& title, const std::wstring& content, const std::wstring& okText,
                       const std::wstring& cancelText, bool keepMask);
    // The consent box: kBoxResultOk when the user agreed.
    int ShowPrivacyBox();
    // The retention offer: kBoxResultOk once a valid address is stored in the
    // manager (and consent given); cancel and close are giving up.
    int ShowRedeemBox(const std::wstring& content);

private:
    // Centres the box, keeps it above while the download page shows, and runs
    // it with the owner disabled; the owner is enabled and brought to the
    // front after the outermost box.
    int RunBox(CDialogWnd& box);

    IBoxOwner& owner_;
    int running_ = 0;      // boxes running, nested ones included
    int messageBoxes_ = 0; // message boxes open (the owner's modal-box flag)
};
