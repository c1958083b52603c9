#pragma once
// The object names of the settings window's controls, so that tests and assistive
// technologies can find each one (QObject::findChild).

namespace nupo::settings_controls {

inline constexpr const char* tabs = "settingsTabs";
inline constexpr const char* generalPage = "generalPage";
inline constexpr const char* dictionaryPage = "dictionaryPage";
inline constexpr const char* permissionsPage = "permissionsPage";

// General tab.
inline constexpr const char* otherEditionGeneralRow = "otherEditionGeneralRow";
inline constexpr const char* otherEditionGeneralText = "otherEditionGeneralText";
inline constexpr const char* triggerKeyPicker = "triggerKeyPicker";
inline constexpr const char* fnNote = "fnNote";
inline constexpr const char* languagePicker = "languagePicker";
inline constexpr const char* englishModeLine = "englishModeLine";
inline constexpr const char* playStartSoundToggle = "playStartSoundToggle";
inline constexpr const char* previewButton = "previewButton";
inline constexpr const char* enablePolishToggle = "enablePolishToggle";
inline constexpr const char* polishExplanation = "polishExplanation";
inline constexpr const char* restoreClipboardToggle = "restoreClipboardToggle";

// Dictionary tab.
inline constexpr const char* entryCount = "entryCount";
inline constexpr const char* unsavedMark = "unsavedMark";
inline constexpr const char* openInEditorButton = "openInEditorButton";
inline constexpr const char* revealInFolderButton = "revealInFolderButton";
inline constexpr const char* quickTermField = "quickTermField";
inline constexpr const char* quickAddButton = "quickAddButton";
inline constexpr const char* kanjiReadingToggle = "kanjiReadingToggle";
inline constexpr const char* dictionaryEditor = "dictionaryEditor";
inline constexpr const char* savedAt = "savedAt";
inline constexpr const char* dictionaryStatus = "dictionaryStatus";
inline constexpr const char* reloadButton = "reloadButton";
inline constexpr const char* saveButton = "saveButton";

// Permissions tab.
inline constexpr const char* otherEditionPermissionsRow = "otherEditionPermissionsRow";
inline constexpr const char* microphoneIcon = "microphoneIcon";
inline constexpr const char* microphoneStatus = "microphoneStatus";
inline constexpr const char* microphoneButton = "microphoneButton";
inline constexpr const char* accessibilityIcon = "accessibilityIcon";
// The desktop's paths in the accessibility box: per row a title and a detail label (with what
// the user can do), named with the row's place ("desktopPathDetail0").
inline constexpr const char* desktopPathTitle = "desktopPathTitle";
inline constexpr const char* desktopPathDetail = "desktopPathDetail";
inline constexpr const char* accessibilityStatus = "accessibilityStatus";
inline constexpr const char* accessibilityHint = "accessibilityHint";
inline constexpr const char* accessibilityButton = "accessibilityButton";
inline constexpr const char* speechModelsIcon = "speechModelsIcon";
inline constexpr const char* japaneseModelStatus = "japaneseModelStatus";
inline constexpr const char* englishModelStatus = "englishModelStatus";
inline constexpr const char* installJapaneseButton = "installJapaneseButton";
inline constexpr const char* installEnglishButton = "installEnglishButton";
inline constexpr const char* noSpeechEngine = "noSpeechEngine";
inline constexpr const char* speechModelMessage = "speechModelMessage";
inline constexpr const char* languageModelIcon = "languageModelIcon";
inline constexpr const char* languageModelStatus = "languageModelStatus";
inline constexpr const char* languageModelButton = "languageModelButton";
inline constexpr const char* permissionsStatus = "permissionsStatus";
inline constexpr const char* refreshAllButton = "refreshAllButton";

// Permissions tab, the engines (only when the window has an engine model).
inline constexpr const char* speechEngineSection = "speechEngineSection";
inline constexpr const char* speechEnginePicker = "speechEnginePicker";
inline constexpr const char* speechServerUrlField = "speechServerUrlField";
inline constexpr const char* speechServerUrlMessage = "speechServerUrlMessage";
inline constexpr const char* whisperServerPathField = "whisperServerPathField";
inline constexpr const char* languageModelSection = "languageModelSection";
inline constexpr const char* languageModelUrlField = "languageModelUrlField";
inline constexpr const char* languageModelUrlMessage = "languageModelUrlMessage";
inline constexpr const char* languageModelPicker = "languageModelPicker";
inline constexpr const char* detectButton = "detectButton";
inline constexpr const char* detectionMessage = "detectionMessage";
inline constexpr const char* detectedServerList = "detectedServerList";
// One of each per server found, in the order found; the button's "serverIndex" property is
// the server's index.
inline constexpr const char* detectedServerText = "detectedServerText";
inline constexpr const char* useDetectedServerButton = "useDetectedServerButton";
inline constexpr const char* remoteEnginesSection = "remoteEnginesSection";
inline constexpr const char* allowRemoteEnginesToggle = "allowRemoteEnginesToggle";
inline constexpr const char* allowRemoteEnginesExplanation = "allowRemoteEnginesExplanation";
inline constexpr const char* remoteEnginesWarningRow = "remoteEnginesWarningRow";
inline constexpr const char* remoteEnginesWarning = "remoteEnginesWarning";

}  // namespace nupo::settings_controls
