# make demo: every operation of the command on examples/report.md. Make
# prints each command before its output; the files land in $(BUILD)/demo/.
DEMO_DIR = $(BUILD)/demo
DEMO_CLI = $(BUILD)/cli/fennwick-docx

.PHONY: demo
demo: build-demo
	@rm -rf $(DEMO_DIR) && mkdir -p $(DEMO_DIR)
	@printf '\n== Markdown to a new DOCX\n'
	$(DEMO_CLI) write examples/report.md -o $(DEMO_DIR)/report.docx
	@printf '\n== Rendered back as Markdown\n'
	$(DEMO_CLI) content $(DEMO_DIR)/report.docx
	@printf '\n== Rendered as plain text\n'
	$(DEMO_CLI) content --plain $(DEMO_DIR)/report.docx
	@printf '\n== Summary\n'
	$(DEMO_CLI) info $(DEMO_DIR)/report.docx
	@printf '\n== Tables\n'
	$(DEMO_CLI) tables $(DEMO_DIR)/report.docx
	@printf '\n== Replace a name into a new file (prints the count), then show it\n'
	$(DEMO_CLI) replace --whole-word $(DEMO_DIR)/report.docx Northwind Contoso -o $(DEMO_DIR)/final.docx
	$(DEMO_CLI) content $(DEMO_DIR)/final.docx
	@printf '\n== Merge both documents\n'
	$(DEMO_CLI) merge -o $(DEMO_DIR)/merged.docx $(DEMO_DIR)/report.docx $(DEMO_DIR)/final.docx
	$(DEMO_CLI) info $(DEMO_DIR)/merged.docx
	@printf '\nThe documents are in $(DEMO_DIR)/.\n'
