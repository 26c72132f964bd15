// Names of phases, questions and answers for logs and the unattended output.
#include "install/install_observer.h"

// A value outside the listed enumerators falls through to "?".
const char* InstallPhaseName(InstallPhase phase) {
    switch (phase) {
    case InstallPhase::Preparing:
        return "preparing";
    case InstallPhase::Downloading:
        return "downloading";
    case InstallPhase::Installing:
        return "installing";
    case InstallPhase::Finished:
        return "finished";
    case InstallPhase::Failed:
        return "failed";
    }
    return "?";
}

// These names also appear in StopRun's reason, "stopped: <name>", so changing one changes that
// text as well.
const char* QuestionName(Question question) {
    switch (question) {
    case Question::NotSupported32Bit:
        return "not_supported_32bit";
    case Question::AdminPathRefused:
        return "admin_path_refused";
    case Question::FolderNotWritable:
        return "folder_not_writable";
    case Question::NotEnoughSpace:
        return "not_enough_space";
    case Question::DiskFullDuringDownload:
        return "disk_full";
    case Question::ProductRunning:
        return "product_running";
    case Question::AlreadyInstalled:
        return "already_installed";
    case Question::InstallFolderMissing:
        return "install_folder_missing";
    }
    return "?";
}

// Unlisted values return "?", as the other two name functions do.
const char* AnswerName(Answer answer) {
    switch (answer) {
    case Answer::Ok:
        return "ok";
    case Answer::Cancel:
        return "cancel";
    case Answer::Close:
        return "close";
    case Answer::Stop:
        return "stop";
    case Answer::ChangeLocation:
        return "change_location";
    case Answer::CleanDisk:
        return "clean_disk";
    }
    return "?";
}
