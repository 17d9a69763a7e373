CREATE TABLE kept(ticks INTEGER NOT NULL, version TEXT NOT NULL);
INSERT INTO kept(ticks, version) VALUES (0, '');
