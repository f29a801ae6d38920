-- The tables of tn.sqlite. The program never creates or alters a table; the build makes the
-- installed file from this script.
--
-- Declared types matter: the data layer reads a column declared exactly "INTEGER" as a number
-- and every other declared type as text. Encrypted values are text.
--
-- Nothing is declared UNIQUE: the program keeps user.uniqueid, setting.userid and
-- applicationinfo.userid unique by looking before it inserts. The indexes are plain and only
-- serve the program's look-ups.

BEGIN;

-- Accounts that have signed in on this computer.
CREATE TABLE user (
    uniqueid INTEGER,
    email TEXT,          -- encrypted with the master password
    encryptionkey TEXT,  -- encrypted with the master password
    level TEXT,          -- the rest is encrypted with the data key
    creationdate TEXT,
    expirydate TEXT,
    status TEXT,
    lastsynctime TEXT
);
CREATE INDEX user_uniqueid ON user (uniqueid);
-- Sign-in finds the account by its encrypted e-mail address.
CREATE INDEX user_email ON user (email);

-- The stored credentials of every account.
CREATE TABLE credential (
    uniqueid TEXT,
    userid INTEGER,
    groupid INTEGER,
    name TEXT,                -- not encrypted: searched and sorted
    valuejson TEXT,           -- encrypted with the data key
    modificationtime INTEGER, -- Unix seconds
    status INTEGER,           -- 0 active, 1 deleted and waiting for synchronisation
    viewcount INTEGER DEFAULT 0
);
-- Look-up, update and deletion of one credential.
CREATE INDEX credential_uniqueid ON credential (uniqueid, userid);
-- Listing one group of an account.
CREATE INDEX credential_group ON credential (userid, groupid, status);
-- Changes since the last synchronisation, and purging confirmed deletions.
CREATE INDEX credential_modified ON credential (userid, modificationtime);

-- One settings document per account, encrypted with the data key.
CREATE TABLE setting (
    userid INTEGER,
    valuejson TEXT
);
CREATE INDEX setting_userid ON setting (userid);

-- The program version that last brought an account's data up to date.
CREATE TABLE applicationinfo (
    userid INTEGER,
    version TEXT
);
CREATE INDEX applicationinfo_userid ON applicationinfo (userid);

COMMIT;
