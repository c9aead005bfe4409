# Fuzz targets for src/monitor.
