# Fuzz targets for src/icmp.
