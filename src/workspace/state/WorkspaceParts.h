#pragma once

class Draft;
class FlowGroup;
class GenerationLock;
class GenerationQueue;
class HistoryList;
class ImageCache;
class LocalStorageService;
class SessionList;
class Timeline;
class WorkspaceDialogs;

/// What the features of the workspace work on together: the store, the screen's dialogs, the one rule they
/// share, the queue of generations and the state each of them shows. The workspace owns all of it and
/// outlives its features; a flow a feature starts runs in `flows`, so the workspace knows when all have
/// ended.
struct WorkspaceParts
{
    LocalStorageService &storage;
    ImageCache &images;
    WorkspaceDialogs &dialogs;
    GenerationLock &lock;
    GenerationQueue &queue;
    SessionList &sessions;
    HistoryList &history;
    Timeline &timeline;
    Draft &draft;
    FlowGroup &flows;
};
