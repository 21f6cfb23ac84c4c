#pragma once
// The Qt dialogs that answer OperatorPrompts in the station program: message boxes, a
// line of text, the file chooser and the prompt windows. main() installs them; tests install a scripted
// double instead, or these to drive real boxes offscreen.

#include "platform/OperatorPrompts.h"

class QtOperatorPrompts : public OperatorPrompts
{
public:
    int message(const QString &text, MessageType type, Buttons buttons) override;
    std::optional<QString> askText(const TextRequest &request) override;
    std::optional<QString> chooseFile(const FileRequest &request) override;
    PassFailAnswer askPassFail(const PassFailQuestion &question) override;
    ManualTestAnswer askManualTest(const ManualTestRequest &request) override;
    BarcodeAnswer askBarcode(const BarcodeRequest &request) override;
    RepositoryAnswer askRepository(const RepositoryRequest &request) override;
    std::optional<QString> askProductionControlFile(const ProductionControlFileRequest &request) override;
    std::optional<QString> askNvrFile(const NvrFileRequest &request) override;
    std::optional<CollectionAnswer> askCollection(const CollectionRequest &request) override;
    std::optional<QString> askProject(const ProjectRequest &request) override;
    std::optional<QString> askDataFile(const DataFileRequest &request) override;
};
