# SPDX-License-Identifier: GPL-3.0-or-later
# The build flags' protections, for the package (debian/rules) and for
# `make build` (Makefile) alike: every hardening option dpkg-buildflags knows,
# and stack clash and control-flow protection, which GCC 12 offers but the
# dpkg-buildflags of Debian 12 does not add yet (later ones do; the same flag
# twice does no harm).
DEB_BUILD_MAINT_OPTIONS = hardening=+all
ZARPO_HOST_ARCH := $(or $(DEB_HOST_ARCH),$(shell dpkg --print-architecture))
ZARPO_PROTECTION := $(strip \
	$(if $(filter amd64 arm64 i386 ppc64el s390x,$(ZARPO_HOST_ARCH)),-fstack-clash-protection) \
	$(if $(filter amd64 i386,$(ZARPO_HOST_ARCH)),-fcf-protection) \
	$(if $(filter arm64,$(ZARPO_HOST_ARCH)),-mbranch-protection=standard))
DEB_CFLAGS_MAINT_APPEND = $(ZARPO_PROTECTION)
DEB_CXXFLAGS_MAINT_APPEND = $(ZARPO_PROTECTION)
