/*
 * drevix's built-in unit exceptions (stages/drive_database.cpp), written in
 * the drive database's format for smartctl -B: with it smartctl decodes a
 * drive as drevix --no-drivedb does.
 */
  { "Maxtor minutes", "Maxtor [0-9].*", "", "", "-v 9,minutes" },
  { "Fujitsu seconds", "FUJITSU M[HP].*", "", "", "-v 9,seconds" },
  { "Samsung half minutes", "SAMSUNG SV(0412|1204)H.*", "", "",
    "-v 9,halfminutes -v 194,10xCelsius" },
