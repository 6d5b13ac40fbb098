-- The library database, format version 2, with the rows of an empty library.
-- Built into the empty template at build time; the running program never executes this file.

CREATE TABLE GlobalParams (
    GlobalParamName  VARCHAR(255) NOT NULL,
    GlobalParamValue VARCHAR(255) NOT NULL
);
CREATE UNIQUE INDEX Idx_GlobalParamName ON GlobalParams (GlobalParamName);

CREATE TABLE Abooks (
    AbookID            INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    AbookName          VARCHAR(1000) NOT NULL,
    AbookVolume        SMALLINT NOT NULL,
    AbookPlaybackRate  DOUBLE NOT NULL,
    AbookFileID        INTEGER CONSTRAINT FK_AbookFileID REFERENCES Files (FileID),
    AbookPos           BIGINT,
    AbookTimePlayed    BIGINT NOT NULL,
    AbookTempoScaling  DOUBLE NOT NULL,
    AbookPitchShifting DOUBLE NOT NULL
);
CREATE INDEX Idx_AbookName ON Abooks (AbookName);

CREATE TABLE Files (
    FileID      INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    FilePath    VARCHAR(260) NOT NULL,
    FileAbookID INTEGER NOT NULL CONSTRAINT FK_FileAbookID REFERENCES Abooks (AbookID),
    FileOrdIdx  INTEGER NOT NULL
);
CREATE INDEX Idx_FileOrdIdx ON Files (FileOrdIdx);
-- Every book-level query filters on the book first: this keeps them fast in a large library.
CREATE INDEX Idx_FileAbookID ON Files (FileAbookID, FileOrdIdx);

INSERT INTO GlobalParams (GlobalParamName, GlobalParamValue) VALUES ('db_version', '2');
INSERT INTO GlobalParams (GlobalParamName, GlobalParamValue) VALUES ('last_abook', '1');
INSERT INTO GlobalParams (GlobalParamName, GlobalParamValue) VALUES ('total_time_played', '0');

INSERT INTO Abooks (AbookID, AbookName, AbookVolume, AbookPlaybackRate, AbookFileID, AbookPos,
                    AbookTimePlayed, AbookTempoScaling, AbookPitchShifting)
VALUES (1, '<Untitled>', 100, 1.0, NULL, NULL, 0, 1.0, 0.0);
